## -*- texinfo -*-
## @deftypefn {} {@var{data} =} plantsim_command_csv (@var{p}, @var{scenario}, @var{arguments})
## The CSV of @code{plantsim run SCENARIO ARGUMENTS -o FILE} as a matrix,
## read back exactly (the command writes the shortest text of each double).
## @end deftypefn
function data = plantsim_command_csv (p, scenario, arguments)
  csv = fullfile (p.tmp, "command.csv");
  [status, text] = system (sprintf ("'%s' run '%s' %s -o '%s' 2>&1", p.plantsim,
                                    fullfile (p.root, scenario), arguments, csv));
  assert (status, 0, text);
  data = dlmread (csv, ",", 1, 0);
endfunction
