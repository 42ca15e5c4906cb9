## -*- texinfo -*-
## @deftypefn {} {@var{ok} =} run_all ()
## Runs every Octave test file of this folder; true when all pass.
## @end deftypefn
function ok = run_all ()
  folder = fileparts (mfilename ("fullpath"));
  ok = true;
  for file = dir (fullfile (folder, "test_*.m"))'
    [passed, total] = test (fullfile (folder, file.name), "quiet", stdout);
    printf ("%-24s %d of %d passed\n", file.name, passed, total);
    ok = ok && total > 0 && passed == total;
  endfor
endfunction
