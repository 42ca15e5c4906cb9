## -*- texinfo -*-
## @deftypefn  {} {@var{r} =} plantsim_run (@var{scenario})
## @deftypefnx {} {@var{r} =} plantsim_run (@var{scenario}, @var{override}, @dots{})
## @deftypefnx {} {@var{r} =} plantsim_run (@var{scenario}, @var{key}, @var{value}, @dots{})
## Simulate a scenario file from its start to its stop time, as
## @code{plantsim run} does, and return its log.
##
## Each @var{override} is a @qcode{"key=value"} text, applied in order as
## @code{plantsim run --set} applies it (@qcode{"stop_time=5"},
## @qcode{"parameters.phi_e_init=-30"}, @qcode{"output.states=true"}), or a
## dotted @var{key} followed by its @var{value} (@code{"stop_time", 5}): a
## number, a logical, a text, a struct (a table: @code{"solver", struct
## ("method", "ode23")}), a cell (an array), a double or logical vector (an
## array); a parameter of another class or shape is given as its table
## (a struct of class, size and value).  The two forms mix.  No
## output file of the scenario is written.  @var{r} holds @code{t} (the times
## of the major steps, or of the grid that @code{output.interval} sets, a
## column), @code{y} (the outputs, one column each),
## @code{u} (the inputs as the block read them, whatever their source, one
## column each; none when @code{output.inputs} is false),
## @code{x} (the continuous states, when @code{output.states} is true;
## @code{output.signals} chooses the outputs, inputs and states instead),
## @code{signals} (every column by its name), @code{columns} (the names, as
## the command's CSV header has them) and @code{stats} (the engine's counts).
## The log is the command's CSV bit for bit.
##
## Errors are raised with the identifiers @qcode{"plantsim:block"} (the
## block's own text), @qcode{"plantsim:scenario"},
## @qcode{"plantsim:simulation"} and @qcode{"plantsim:argument"} (an argument
## it cannot take, such as a key without its value).  Ctrl-C stops the run at its next major step.
## @seealso{plantsim_info, plantsim_simulation, plantsim_closed_loop}
## @end deftypefn

## The help text of the compiled gateway plantsim_run.mex beside this file:
## Octave calls the gateway, and shows this file's help for it.
