## -*- texinfo -*-
## @deftypefn  {} {@var{sim} =} plantsim_open (@var{scenario}, @var{override}, @dots{})
## @deftypefnx {} {@var{sim} =} plantsim_open (@var{scenario}, @var{key}, @var{value}, @dots{})
## Open a scenario's simulation for stepping: @code{plantsim_simulation (@dots{})},
## the overrides @qcode{"key=value"} texts or name/value pairs, as
## @code{plantsim_run} takes them.
## @seealso{plantsim_simulation}
## @end deftypefn
function sim = plantsim_open (scenario, varargin)
  sim = plantsim_simulation (scenario, varargin{:});
endfunction
