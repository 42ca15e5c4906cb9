## -*- texinfo -*-
## @deftypefn {} {@dots{} =} plantsim_step (@var{command}, @var{id}, @dots{})
## The simulations an Octave session advances, by handle: the gateway behind
## @code{plantsim_simulation}, @code{plantsim_closed_loop},
## @code{plantsim_linearize} and @code{plantsim_trim}.  Call those instead.
##
## @code{plantsim_step ("count")} is the number of simulations alive, closed
## loops' included.
## @seealso{plantsim_simulation}
## @end deftypefn

## The help text of the compiled gateway plantsim_step.mex beside this file:
## Octave calls the gateway, and shows this file's help for it.
