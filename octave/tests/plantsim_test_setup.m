## -*- texinfo -*-
## @deftypefn {} {@var{p} =} plantsim_test_setup ()
## Paths the Octave tests need: the source tree (root), the build folder
## (build, holding bin/plantsim beside the gateways' folder octave/) and a
## fresh temporary folder (tmp) for the command's outputs.
## @end deftypefn
function p = plantsim_test_setup ()
  p.root = fileparts (fileparts (fileparts (mfilename ("fullpath"))));
  p.build = fileparts (fileparts (which ("plantsim_run")));
  p.plantsim = fullfile (p.build, "bin", "plantsim");
  p.tmp = tempname ();
  mkdir (p.tmp);
endfunction
