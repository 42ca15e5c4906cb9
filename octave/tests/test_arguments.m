## Arguments the gateways refuse, whatever a user or a user's path hands them:
## each refused with plantsim:argument (or the error named) and the simulation
## left as it was.

%!function check_refused (cases, sim)
%!  ## cases: {call, identifier, message pattern}; sim (optional) must not move.
%!  before = [];
%!  if (nargin > 1)
%!    before = time (sim);
%!  endif
%!  for i = 1:rows (cases)
%!    try
%!      cases{i, 1} ();
%!      error ("plantsim:test", "case %d (%s) was taken", i, func2str (cases{i, 1}));
%!    catch err
%!      assert (err.identifier, cases{i, 2}, sprintf ("case %d: %s", i, err.message));
%!      assert (! isempty (regexp (err.message, cases{i, 3}, "once")), sprintf ("case %d: %s", i, err.message));
%!    end_try_catch
%!    if (! isempty (before))
%!      assert (time (sim), before);
%!    endif
%!  endfor
%!endfunction

%!test
%! ## Numbers that index or count: NaN, the infinities, huge, negative and
%! ## fractional values are refused before any conversion to an integer;
%! ## an index counts from 1 wherever Octave gives one.
%! p = plantsim_test_setup ();
%! sim = plantsim_open (fullfile (p.root, "examples/twin_rotor_pid_elevation.toml"));
%! zone = @(field, value) struct ("dead_zones", setfield (struct ("name", "z", "dwork", 11, "element", 1,
%!                                                                  "inside", 0, "outer", 1), field, value));
%! cases = {};
%! for value = {NaN, Inf, -Inf, 1e300, -1, 0, 1.5, 2^63}
%!   cases(end + 1, :) = {@() linearize (sim, zone ("dwork", value{1})), "plantsim:argument", "dwork"};
%!   cases(end + 1, :) = {@() linearize (sim, zone ("element", value{1})), "plantsim:argument", "element"};
%!   cases(end + 1, :) = {@() set_input (sim, value{1}, 1), "plantsim:argument", "index from 1 to 2"};
%!   cases(end + 1, :) = {@() plantsim_closed_loop (sim, @(t, y) [], 1, struct ("inputs", value{1})), ...
%!                        "plantsim:argument", "options.inputs"};
%!   cases(end + 1, :) = {@() trim (sim, struct ("free_inputs", value{1})), "plantsim:argument", "free_inputs"};
%!   cases(end + 1, :) = {@() trim (sim, struct ("max_iterations", value{1})), "plantsim:argument", "max_iterations"};
%! endfor
%! for value = {NaN, Inf, -Inf, 1e300, 0.5, 2^63}
%!   cases(end + 1, :) = {@() linearize (sim, zone ("inside", value{1})), "plantsim:argument", "inside"};
%!   cases(end + 1, :) = {@() linearize (sim, zone ("outer", value{1})), "plantsim:argument", "outer"};
%! endfor
%! cases(end + 1, :) = {@() linearize (sim, zone ("dwork", "NO_SUCH")), "plantsim:argument", "no DWork 'NO_SUCH'"};
%! cases(end + 1, :) = {@() linearize (sim, struct ("outer_slope", NaN)), "plantsim:argument", "true or false"};
%! cases(end + 1, :) = {@() plantsim_closed_loop (sim, @(t, y) [], 1, struct ("computation_delay", NaN)), ...
%!                      "plantsim:argument", "true or false"};
%! check_refused (cases, sim);

%!test
%! ## Texts are one row; options one struct; a command Octave does not know is named as unknown.
%! p = plantsim_test_setup ();
%! scenario = fullfile (p.root, "examples/twin_rotor_pid_elevation.toml");
%! sim = plantsim_open (scenario);
%! check_refused ({
%!   @() plantsim_run ([scenario; scenario]), "plantsim:argument", "one row of text";
%!   @() plantsim_run (scenario, ["stop_time=1"; "stop_time=2"]), "plantsim:argument", "one row of text";
%!   @() set_input (sim, ["rotor_e_cmd"; "rotor_a_cmd"], 1), "plantsim:argument", "one row of text";
%!   @() plantsim_info (["TAVIRON"; "TAVIRON"]), "plantsim:argument", "one row of text";
%!   @() linearize (sim, 5), "plantsim:argument", "must be one struct, not a double";
%!   @() trim (sim, {"free_inputs"}), "plantsim:argument", "must be one struct, not a cell";
%!   @() linearize (sim, struct ("outer_slope", {true, false})), "plantsim:argument", "not a struct array";
%!   @() plantsim_closed_loop (sim, @(t, y) [], 1, 5), "plantsim:argument", "must be one struct";
%!   @() plantsim_closed_loop (scenario, @(t, y) [], 1, "stop_time=1", {}), "plantsim:argument", "must be one struct";
%!   @() plantsim_closed_loop (sim, @(t, y) [], 1, struct ("state", {1, 2})), "plantsim:argument", "struct array";
%!   @() plantsim_step ("nosuch"), "plantsim:argument", "unknown command 'nosuch'";
%!   @() plantsim_step ("nosuch", sim.id), "plantsim:argument", "unknown command 'nosuch'";
%!   @() plantsim_step ("nosuch", 123456), "plantsim:argument", "unknown command 'nosuch'";
%! }, sim);

%!test
%! ## A command that is not finite is refused where it is given, naming the
%! ## input as a scenario's value is refused: by set_input, and by a
%! ## controller's answer at the hit it answers (with or without the delay).
%! p = plantsim_test_setup ();
%! scenario = fullfile (p.root, "examples/twin_rotor_open_loop.toml");
%! sim = plantsim_open (scenario, "stop_time=1");
%! cases = {};
%! for value = {NaN, Inf, -Inf}
%!   cases(end + 1, :) = {@() set_input (sim, "rotor_e_cmd", value{1}), "plantsim:argument", ...
%!                        "^input 'rotor_e_cmd': expected a finite number, found (nan|inf|-inf)$"};
%!   cases(end + 1, :) = {@() set_input (sim, 2, value{1}), "plantsim:argument", "^input 'rotor_a_cmd': expected"};
%! endfor
%! check_refused (cases, sim);
%! for delay = {true, false}
%!   loop = plantsim_open (scenario, "stop_time=1");
%!   try
%!     plantsim_closed_loop (loop, @(t, y) [5, 1 / (t < 0.3)] , 0.1, struct ("computation_delay", delay{1}));
%!     error ("plantsim:test", "an infinite command was taken");
%!   catch err
%!     assert (err.message, "input 'rotor_a_cmd': expected a finite number, found inf");
%!   end_try_catch
%!   assert (time (loop), 0.3, 1e-12);
%!   assert (all (isfinite (log (loop).y(:))));
%! endfor

%!test
%! ## A closed loop applies the work limit and the rate checks of every front
%! ## end before it starts: none of these moves the simulation.
%! p = plantsim_test_setup ();
%! scenario = fullfile (p.root, "examples/twin_rotor_pid_elevation.toml");
%! sim = plantsim_open (scenario, "stop_time=3", "solver.max_major_steps=1000");
%! check_refused ({
%!   @() plantsim_closed_loop (sim, @(t, y) [], 1e-6), "plantsim:simulation", ...
%!       "needs at least 3e\\+06 major steps, more than the limit of 1000";
%!   @() plantsim_closed_loop (scenario, @(t, y) [], 1e-6, "stop_time=3", "solver.max_major_steps=1000"), ...
%!       "plantsim:simulation", "more than the limit of 1000";
%!   @() plantsim_closed_loop (sim, @(t, y) [], 0), "plantsim:argument", "^the sample time 0 must be finite";
%!   @() plantsim_closed_loop (sim, @(t, y) [], NaN), "plantsim:argument", "must be finite";
%!   @() plantsim_closed_loop (sim, @(t, y) [], Inf), "plantsim:argument", "must be finite";
%!   @() plantsim_closed_loop (sim, @(t, y) [], 1e-300), "plantsim:argument", "time resolution";
%! }, sim);
%! assert (plantsim_step ("count") >= 1);

%!test
%! ## A user's own error, feval and nargin on the path, which return instead
%! ## of raising: the gateways raise their errors and run controllers as ever.
%! p = plantsim_test_setup ();
%! scenario = fullfile (p.root, "examples/twin_rotor_open_loop.toml");
%! for name = {"error", "feval", "nargin"}
%!   fid = fopen (fullfile (p.tmp, [name{1} ".m"]), "w");
%!   fprintf (fid, "function varargout = %s (varargin)\n  varargout = cell (1, max (nargout, 1));\nendfunction\n", ...
%!            name{1});
%!   fclose (fid);
%! endfor
%! ## A stateful controller of its own: deal and the like call the shadowed nargin.
%! fid = fopen (fullfile (p.tmp, "count_hits.m"), "w");
%! fprintf (fid, "function [u, s] = count_hits (t, y, s)\n  u = [9 0];\n  s = s + 1;\nendfunction\n");
%! fclose (fid);
%! warning ("off", "Octave:shadowed-function", "local");
%! addpath (p.tmp);
%! unwind_protect
%!   ## Nothing here may call error or assert: the user's error would return.
%!   refused = {};
%!   for call = {@() plantsim_run (scenario, "stop_time=-1"), @() plantsim_step ("nosuch"), ...
%!               @() plantsim_open (scenario, "parameters.Block_A=true")}
%!     try
%!       call{1} ();
%!       refused{end + 1} = "";
%!     catch err
%!       refused{end + 1} = err.identifier;
%!     end_try_catch
%!   endfor
%!   r = plantsim_closed_loop (scenario, @count_hits, 0.1, "stop_time=1", struct ("state", 0));
%! unwind_protect_cleanup
%!   rmpath (p.tmp);
%! end_unwind_protect
%! assert (refused, {"plantsim:scenario", "plantsim:argument", "plantsim:block"});
%! assert (r.controller_state, 11);
%! assert (r.y(end, 3) > 0);

%!test
%! ## A user's text that an engine's message quotes is escaped: a control
%! ## character (a NUL is refused where a text is read) is shown as \xNN.
%! p = plantsim_test_setup ();
%! sim = plantsim_open (fullfile (p.root, "examples/twin_rotor_pid_elevation.toml"));
%! name = ["red" char(27) "[31m zone"];
%! try
%!   ## DWork 1 holds a pointer, no region.
%!   linearize (sim, struct ("dead_zones", struct ("name", name, "dwork", 1, "element", 1, "inside", 0, "outer", 1)));
%!   error ("plantsim:test", "the dead zone was taken");
%! catch err
%!   assert (err.identifier, "plantsim:simulation");
%!   assert (! any (err.message == char (27)), err.message);
%!   assert (! isempty (strfind (err.message, 'red\x1b[31m zone')), err.message);
%! end_try_catch
