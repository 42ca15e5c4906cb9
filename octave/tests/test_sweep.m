## plantsim_sweep: the command's sweep from Octave, its summary as a struct.

%!function [header, rows] = read_summary (file)
%!  ## A summary's fields, quoted ones (holding commas) unquoted.
%!  lines = strsplit (strtrim (fileread (file)), "\n");
%!  split = @(line) regexprep (regexp ([line ","], '("(?:[^"]|"")*"|[^,]*),', "tokens"), '^"|"$', "");
%!  fields = cellfun (split, lines, "UniformOutput", false);
%!  header = fields{1};
%!  rows = vertcat (fields{2:end});
%!endfunction

%!function sweep = write_sweep (p, grid)
%!  ## The PID example cut to 1 s, beside a sweep of `grid` over it.
%!  text = strrep (fileread (fullfile (p.root, "examples/twin_rotor_pid_elevation.toml")), ...
%!                 "stop_time = 20.0", "stop_time = 1.0");
%!  fid = fopen (fullfile (p.tmp, "base.toml"), "w"); fputs (fid, text); fclose (fid);
%!  sweep = fullfile (p.tmp, "sweep.toml");
%!  fid = fopen (sweep, "w"); fprintf (fid, "scenario = \"base.toml\"\n[sweep]\n%s", grid); fclose (fid);
%!endfunction

%!test
%! ## With failing cases (a NaN start angle the solver fails on, a value the
%! ## block refuses) and a swept string: the command's summary bit for bit,
%! ## texts as cells.
%! p = plantsim_test_setup ();
%! sweep = write_sweep (p, ["\"parameters.phi_e_init\" = [-45.0, nan]\n" ...
%!                          "\"parameters.Block_E\" = [0.0, true]\n" ...
%!                          "\"solver.method\" = [\"ode45\", \"ode23\"]\n"]);
%! command = fullfile (p.tmp, "command.csv");
%! [status, text] = system (sprintf ("'%s' sweep '%s' --stop-time 0.5 -o '%s' 2>&1", p.plantsim, sweep, command));
%! assert (status == 3, text);   # cases failed; every case has its row
%! [header, rows] = read_summary (command);
%! written = fullfile (p.tmp, "octave.csv");
%! lastwarn ("");
%! r = plantsim_sweep (sweep, "stop_time", 0.5, struct ("summary", written));
%! [message, identifier] = lastwarn ();
%! assert (identifier, "plantsim:warning");
%! assert (regexp (message, "parameter 'phi_e_init' is NaN; the block decides whether it accepts it$"));
%! assert (fileread (written), fileread (command));
%! assert (r.columns, header);
%! assert (r.cases, 8);
%! assert (r.failed, sum (! strcmp (rows(:, strcmp (header, "status")), "ok")));
%! assert (r.failed >= 5);
%! for i = 1:numel (header)
%!   column = r.data.(header{i});
%!   if (iscell (column))
%!     assert (column, strrep (rows(:, i), '""', '"'));
%!   else
%!     plantsim_same_bits (column, str2double (rows(:, i)));
%!   endif
%! endfor
%! assert (iscell (r.data.status) && iscell (r.data.("parameters.Block_E")) && iscell (r.data.("solver.method")));
%! assert (any (r.data.status{5} == ","));

%!test
%! ## By default nothing is written: neither the sweep file's own summary nor a temporary one stays.
%! p = plantsim_test_setup ();
%! sweep = write_sweep (p, "\"inputs.rotor_e_cmd.kp\" = [0.2, 0.4]\n[output]\ncsv = \"own.csv\"\n");
%! scratch = fullfile (p.tmp, "scratch");
%! mkdir (scratch);
%! previous = getenv ("TMPDIR");
%! unwind_protect
%!   setenv ("TMPDIR", scratch);
%!   r = plantsim_sweep (sweep, "stop_time=0.2");
%! unwind_protect_cleanup
%!   if (isempty (previous))
%!     unsetenv ("TMPDIR");
%!   else
%!     setenv ("TMPDIR", previous);
%!   endif
%! end_unwind_protect
%! assert (r.failed, 0);
%! assert (sort ({dir(p.tmp).name}), {".", "..", "base.toml", "scratch", "sweep.toml"});
%! assert (numel (dir (scratch)), 2);
%! assert (! exist (fullfile (pwd (), "own.csv"), "file"));

%!test
%! ## Arguments it cannot take, each with its identifier.
%! p = plantsim_test_setup ();
%! sweep = write_sweep (p, "\"inputs.rotor_e_cmd.kp\" = [0.2]\n");
%! refused = {
%!   {},                                             "plantsim:argument";
%!   {sweep, struct("jobs", 2)},                     "plantsim:argument";
%!   {sweep, struct("summary", 3)},                  "plantsim:argument";
%!   {sweep, "stop_time"},                           "plantsim:argument";
%!   {sweep, "no_such_key=1"},                       "plantsim:scenario";
%!   {fullfile(p.tmp, "missing.toml")},              "plantsim:scenario";
%!   {sweep, struct("summary", "-")},                "plantsim:error";
%! };
%! for i = 1:rows (refused)
%!   try
%!     plantsim_sweep (refused{i, 1}{:});
%!     error ("case %d was not refused", i);
%!   catch failure
%!     assert (strcmp (failure.identifier, refused{i, 2}), "case %d: %s: %s", i, failure.identifier, failure.message);
%!   end_try_catch
%! endfor
