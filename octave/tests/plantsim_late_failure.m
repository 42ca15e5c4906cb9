## -*- texinfo -*-
## @deftypefn {} {@var{u} =} plantsim_late_failure (@var{t}, @var{after})
## A controller for the error-path tests: both rotors' commands until
## @var{after}, an error of its own (my:own) from then on.
## @end deftypefn
function u = plantsim_late_failure (t, after)
  if (t >= after)
    error ("my:own", "late failure at %g", t);
  endif
  u = [5 0];
endfunction
