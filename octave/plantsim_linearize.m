## -*- texinfo -*-
## @deftypefn  {} {@var{lin} =} plantsim_linearize (@var{sim}, @var{options})
## @deftypefnx {} {@var{lin} =} plantsim_linearize (@var{scenario}, @var{override}, @dots{}, @var{options})
## Linearize the block at a simulation's pause: d(dx)/dt = A dx + B du, dy = C dx + D du.
##
## @var{sim} is a @code{plantsim_simulation}; a @var{scenario} is opened (with
## the @qcode{"key=value"} overrides) and paused at @var{options}.time when
## given, its start time otherwise.  @var{options} (a struct, optional):
## @table @code
## @item states, inputs
## the operating point's states and input elements, in place of the pause's
## @item outer_slope
## true: every dead zone found inside its band is taken on its outer slope,
## the usual design model for dead-zone friction
## @item dead_zones
## struct array (name, dwork, element, inside, outer): the DWork element
## (the DWork by its name or its index in @code{plantsim_info}'s
## @code{dwork}, the element from 1) holding each dead zone's
## region, the region inside the band and that of the outer slope
## @item state_scales, input_scales
## typical magnitudes for the difference steps (default 1)
## @end table
## @var{lin} holds A, B, C, D, the point as the block left it, its
## derivatives and outputs, the states the block moved from the values given
## (clamped: state, name, given, value), the held states with the reason, the
## dead zones' regions, the kinks found (a column whose one-sided differences
## disagree; jump when the row jumps within the step rather than bending) and
## the names of states, inputs and outputs.
## @seealso{plantsim_trim, plantsim_simulation}
## @end deftypefn
function lin = plantsim_linearize (target, varargin)
  [sim, options] = plantsim_simulation.at (target, varargin);
  lin = linearize (sim, options);
endfunction
