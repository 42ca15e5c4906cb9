## Linearization and trim from Octave: the engine's results at known points
## (the closed forms the C++ tests check), and a run they leave as it was.

%!function [scenario, zones, x] = rest_at_10_degrees ()
%!  ## The rig at rest at 10 degrees, azimuth locked, the rotor's thrust balancing the weight.
%!  p = plantsim_test_setup ();
%!  scenario = fullfile (p.root, "examples/twin_rotor_pid_elevation.toml");
%!  ## A DWork by its index from 1, as every index in Octave (plantsim_info's dwork(8)), or by its name.
%!  zones = struct ("name", {"torque_a", "torque_e"}, "dwork", {8, "DWORK10"}, "element", 1, "inside", 0, "outer", 1);
%!  x = zeros (8, 1);
%!  x(1) = 10 * pi / 180;
%!  x(3) = 0.9;
%!endfunction

%!function options = trim_at_10_degrees (x)
%!  ## Trim there: the rotor's lag and command free, every derivative but the rotor angles' at rest.
%!  options = struct ("states", x, "inputs", [6; 0],
%!    "free_states", {{"rotor_e_lag"}}, "free_inputs", {{"rotor_e_cmd"}},
%!    "resting", {{"phi_e", "phi_a", "rotor_e_lag", "rotor_a_lag", "phi_e_rate", "phi_a_rate"}},
%!    "input_ranges", [0 9.5; -9.5 9.5]);
%!endfunction

%!test
%! ## Inside the dead zone the exact model has no path from the rotor to the
%! ## elevation; the outer-slope model has the thrust's slope.
%! [scenario, zones, x] = rest_at_10_degrees ();
%! point = struct ("states", x, "inputs", [6; 0], "dead_zones", zones);
%! exact = plantsim_linearize (scenario, point);
%! point.outer_slope = true;
%! outer = plantsim_linearize (scenario, point);
%! rate = find (strcmp (exact.state_names, "phi_e_rate"));
%! lag = find (strcmp (exact.state_names, "rotor_e_lag"));
%! for lin = {exact, outer}
%!   assert ([lin{1}.dead_zones.inside], [true true]);
%!   assert (lin{1}.derivatives(rate), 0);
%!   assert (lin{1}.A(lag, lag), -6.666666666666667, 1e-7);
%!   assert (size (lin{1}.B), [8 2]);
%!   assert (size (lin{1}.C), [4 8]);
%! endfor
%! assert ([outer.dead_zones.outer_slope], [true true]);
%! assert (exact.A(rate, lag), 0);
%! assert (outer.A(rate, lag), 1.7999999999999998 * 500 * (0.0004 + 2 * 6e-07 * 500 * 0.9), 1e-7);

%!test
%! ## A command on the edge of its dead band is a jump in its column.
%! [scenario, zones] = rest_at_10_degrees ();
%! lin = plantsim_linearize (scenario, "parameters.Block_A=1", struct ("states", zeros (8, 1), "inputs", [2; 0]));
%! assert (numel (lin.kinks), 1);
%! assert (lin.kinks.variable, "rotor_e_cmd");
%! assert (lin.kinks.row, "d(rotor_e_lag)/dt");
%! assert (lin.kinks.backward, 0);
%! assert (lin.kinks.forward > 1e5);
%! assert (lin.kinks.jump);

%!test
%! ## Trim at rest at 10 degrees: the holding band of the elevation command, the request kept inside it.
%! [scenario, ~, x] = rest_at_10_degrees ();
%! x(3) = 0.5;                                    # a start away from the solution
%! tr = plantsim_trim (scenario, trim_at_10_degrees (x));
%! assert (tr.residual <= 1e-10);
%! assert (tr.point.inputs, [6; 0]);
%! assert (tr.point.states(3), 0.9, 1e-9);        # lag = command / 6.667 at rest
%! assert (numel (tr.bands), 1);
%! assert (tr.bands.name, "rotor_e_cmd");
%! assert (tr.bands.request_inside);
%! assert (tr.bands.lower < 6 && 6 < tr.bands.upper);
%! try
%!   plantsim_trim (scenario, struct ("states", x, "free_inputs", {{"rotor_e_cmd"}}, "input_ranges", [0 1; 0 0]));
%!   error ("trim found a point");
%! catch err
%!   assert (err.identifier, "plantsim:trim");
%! end_try_catch

%!test
%! ## Linearized and trimmed at a pause, the run goes on as plantsim_run runs it.
%! [scenario, zones, x] = rest_at_10_degrees ();
%! expected = plantsim_run (scenario, "stop_time=3");
%! sim = plantsim_open (scenario, "stop_time=3");
%! advance_to (sim, 1);
%! lin = linearize (sim, struct ("dead_zones", zones, "outer_slope", true));
%! assert (lin.point.time, 1);
%! assert (trim (sim, trim_at_10_degrees (x)).residual <= 1e-10);
%! advance_to (sim, 3);
%! r = close (sim);
%! plantsim_same_bits ([r.t r.y], [expected.t expected.y]);

%!test
%! ## The LQR example runs as shipped and holds the elevation at 10 degrees.
%! p = plantsim_test_setup ();
%! png = fullfile (p.tmp, "lqr.png");
%! [status, text] = system (sprintf ("octave-cli --norc --path '%s' '%s' '%s' 2>&1",
%!                                   fullfile (p.build, "octave"),
%!                                   fullfile (p.root, "examples/octave/lqr_elevation.m"), png));
%! assert (status, 0, text);
%! assert (exist (png, "file"), 2);
%! final = regexp (text, "^LQR: final (\\S+) deg", "tokens", "once", "lineanchors");
%! assert (numel (final), 1, text);
%! assert (abs (str2double (final{1}) - 10) < 0.05);

%!test
%! ## The models the command prints (8 significant digits) for the same
%! ## point, with the description's dead zones and scales: at rest at 10
%! ## degrees, exact and on the outer slope, and where a scenario has got to at 1 s.
%! p = plantsim_test_setup ();
%! [scenario, ~, x] = rest_at_10_degrees ();
%! at_rest = "--state phi_e=0.17453292519943295 --state rotor_e_lag=0.9 --input rotor_e_cmd=6 --input rotor_a_cmd=0";
%! cases = {
%!   at_rest, struct("states", x, "inputs", [6; 0]);
%!   [at_rest " --outer-slope"], struct("states", x, "inputs", [6; 0], "outer_slope", true);
%!   "--at 1 --outer-slope", struct("time", 1, "outer_slope", true);
%! };
%! for i = 1:rows (cases)
%!   [status, text] = system (sprintf ("'%s' linearize '%s' %s", p.plantsim, scenario, cases{i, 1}));
%!   assert (status, 0, text);
%!   lin = plantsim_linearize (scenario, cases{i, 2});
%!   lines = strsplit (text, "\n");
%!   for m = {"A", lin.A; "B", lin.B; "C", lin.C; "D", lin.D}'
%!     first = find (strncmp (lines, [m{1} ":"], 2)) + 2;
%!     printed = cell2mat (cellfun (@(line) str2double (strsplit (strtrim (line))(2:end)),
%!                                  lines(first:first + rows (m{2}) - 1), "UniformOutput", false)');
%!     assert (m{2}, printed, -1e-7);
%!   endfor
%! endfor
