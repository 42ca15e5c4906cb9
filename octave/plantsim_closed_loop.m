## -*- texinfo -*-
## @deftypefn  {} {@var{r} =} plantsim_closed_loop (@var{scenario}, @var{controller}, @var{sample_time})
## @deftypefnx {} {@var{r} =} plantsim_closed_loop (@dots{}, @var{override}, @dots{}, @var{options})
## Run a scenario with an Octave function as its discrete controller.
##
## At every hit @code{k * @var{sample_time}} from the start to the stop time
## the simulation pauses in its major step and calls
## @code{u = @var{controller} (t, y)}, or
## @code{[u, state] = @var{controller} (t, y, state)} when the controller
## takes three arguments; @var{y} is the row of the block's outputs, @var{u}
## holds the driven input elements from that instant on, as the command's
## sampled PID does.  Each @var{override} is a @qcode{"key=value"} text.
## @var{options} (a struct, last) may set @code{inputs} (the driven input
## elements: names or 1-based indices; default: all) and @code{state} (the
## controller's first state; default: []).  Returns what @code{plantsim_run}
## returns.
## @seealso{plantsim_run, plantsim_simulation}
## @end deftypefn
function r = plantsim_closed_loop (scenario, controller, sample_time, varargin)
  r = plantsim_step ("closed_loop", scenario, controller, sample_time, varargin{:});
endfunction
