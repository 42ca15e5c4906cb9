## -*- texinfo -*-
## @deftypefn  {} {@var{tr} =} plantsim_trim (@var{sim}, @var{options})
## @deftypefnx {} {@var{tr} =} plantsim_trim (@var{scenario}, @var{override}, @dots{}, @var{options})
## The inputs (and free states) that hold the block at an operating point.
##
## The target is taken as by @code{plantsim_linearize}.  @var{options}:
## @table @code
## @item states, inputs
## fixed values and starting values (default: the pause's)
## @item free_states, free_inputs
## the variables trim may move: names, 1-based indices or a logical mask
## (default: no state, every input)
## @item resting
## the derivatives that must vanish (default: all); leave out a state that
## never rests (a rotor's turned angle)
## @item state_ranges, input_ranges
## [lower upper] rows, one per state or input element
## @item tolerance, max_iterations
## @end table
## @var{tr} holds the point, derivatives, outputs, residual, iterations, and
## the @code{bands} of inputs that hold the point over an interval (a dead
## zone): such an input is set to the value nearest its request within the
## band; and the block's @code{discrete_states} at the point, solved with the
## rest (each at the value its update stores there) when the pause is a hit of
## every discrete rate, as t = 0 is (@code{discrete_states_solved}), held at
## their values otherwise, and the names and units of states, inputs and
## outputs, as @code{plantsim_linearize} gives them.  Raises @qcode{"plantsim:trim"} when no equilibrium
## lies within the ranges.
## @seealso{plantsim_linearize}
## @end deftypefn
function tr = plantsim_trim (target, varargin)
  [sim, options] = plantsim_simulation.at (target, varargin);
  tr = trim (sim, options);
endfunction
