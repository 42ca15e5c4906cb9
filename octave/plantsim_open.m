## -*- texinfo -*-
## @deftypefn {} {@var{sim} =} plantsim_open (@var{scenario}, @var{override}, @dots{})
## Open a scenario's simulation for stepping: @code{plantsim_simulation (@dots{})}.
## @seealso{plantsim_simulation}
## @end deftypefn
function sim = plantsim_open (scenario, varargin)
  sim = plantsim_simulation (scenario, varargin{:});
endfunction
