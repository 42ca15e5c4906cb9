## -*- texinfo -*-
## @deftypefn  {} {@var{r} =} plantsim_closed_loop (@var{scenario}, @var{controller}, @var{sample_time})
## @deftypefnx {} {@var{r} =} plantsim_closed_loop (@var{scenario}, @var{controller}, @var{sample_time}, @var{override}, @dots{}, @var{options})
## @deftypefnx {} {@var{r} =} plantsim_closed_loop (@var{sim}, @var{controller}, @var{sample_time}, @var{options})
## Run a scenario, or an open simulation from its pause, to its stop time
## with an Octave function as its discrete controller.
##
## At every hit @code{k * @var{sample_time}} the simulation pauses in its
## major step and calls @code{u = @var{controller} (t, y)}, or
## @code{[u, state] = @var{controller} (t, y, state)} when the controller
## takes three arguments; @var{y} is the row of the block's outputs.  @var{u}
## (one value per driven input, or [] for no change) holds the driven inputs
## from the next hit on, as the command's PID does by default, or from that
## instant without the computation delay.  A controller given an open
## @var{sim} may read it (@code{states (sim)}, @dots{}) but not move it.
## The overrides are @qcode{"key=value"} texts and name/value pairs, as
## @code{plantsim_run} takes them.  @var{options} (a
## struct, last): @code{inputs} (the driven input elements: names or 1-based
## indices; default: all), @code{state} (the controller's first state;
## default: []), @code{computation_delay} (default: true).  Returns what
## @code{plantsim_run} returns, with the controller's last state as
## @code{controller_state}; the simulation is finished.
## @seealso{plantsim_run, plantsim_simulation}
## @end deftypefn
function r = plantsim_closed_loop (target, controller, sample_time, varargin)
  if (isa (target, "plantsim_simulation"))
    target = target.id;
  endif
  r = plantsim_step ("closed_loop", target, controller, sample_time, varargin{:});
endfunction
