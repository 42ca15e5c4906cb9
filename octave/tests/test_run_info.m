## Runs and block descriptions from Octave against the command's, and the
## array library Octave's arrays go through.

%!test
%! ## A run's log is the command's CSV, bit for bit, inputs and states included.
%! p = plantsim_test_setup ();
%! cases = {
%!   "examples/twin_rotor_pid_elevation.toml", {"output.states=true"}, "--states";
%!   "examples/arm_pendulum_square_wave.toml", {"stop_time=8", "parameters.phi_p_init=-80"}, ...
%!       "--stop-time 8 --set parameters.phi_p_init=-80";
%!   ## On a grid, a state chosen without output.states, an output left out.
%!   "examples/twin_rotor_pid_elevation.toml", {"output.interval", 0.3, "output.signals", {"phi_e", "phi_a_deg"}}, ...
%!       "--interval 0.3 --set \"output.signals=['phi_a_deg','phi_e']\"";
%! };
%! for i = 1:rows (cases)
%!   r = plantsim_run (fullfile (p.root, cases{i, 1}), cases{i, 2}{:});
%!   plantsim_same_bits ([r.t r.y r.u r.x], plantsim_command_csv (p, cases{i, 1}, cases{i, 3}));
%!   assert (columns ([r.t r.y r.u r.x]), numel (r.columns));
%! endfor

%!test
%! ## info prints what the command prints; its struct names the log's columns.
%! p = plantsim_test_setup ();
%! ## Every block of the build: its description file lies beside its module.
%! descriptions = dir (fullfile (p.build, "lib", "*.toml"));
%! assert (numel (descriptions) >= 2);
%! for block = regexprep ({descriptions.name}, '\.toml$', '')
%!   [status, expected] = system (sprintf ("'%s' info %s", p.plantsim, block{1}));
%!   assert (status, 0);
%!   assert (evalc (sprintf ("plantsim_info ('%s')", block{1})), expected);
%! endfor
%! info = plantsim_info ("TAVIRON");
%! r = plantsim_run (fullfile (p.root, "examples/twin_rotor_open_loop.toml"), "stop_time=0.1");
%! assert (r.columns(2:end), {info.outputs.name, info.inputs.name});
%! assert (fieldnames (r.signals)', {info.outputs.name, info.inputs.name});
%! ## Left out, the inputs have no columns and no signals.
%! r = plantsim_run (fullfile (p.root, "examples/twin_rotor_open_loop.toml"), "stop_time=0.1", "output.inputs", false);
%! assert (r.columns(2:end), {info.outputs.name});
%! assert (fieldnames (r.signals)', {info.outputs.name});
%! assert (size (r.u), [rows(r.t), 0]);
%! assert (numel (info.parameters), 4);
%! ## What trim and linearization take from the description, as `plantsim info --json` gives it;
%! ## a dead zone's DWork element counts from 1, as every index in Octave.
%! [status, text] = system (sprintf ("'%s' info TAVIRON --json", p.plantsim));
%! assert (status, 0);
%! json = jsondecode (text);
%! assert (vertcat (info.inputs.range), [json.inputs.range]');
%! assert ([info.states.scale], [json.states.scale]);
%! assert ({info.dead_zones.name}, {json.dead_zones.name});
%! assert ([info.dead_zones.element], [json.dead_zones.element] + 1);
%! assert ([info.dead_zones.outer], [json.dead_zones.outer]);
%! assert (info.description, json.description);
%! assert (info.description_mismatch, "");
%! [status, version] = system (sprintf ("'%s' --version", p.plantsim));
%! assert (status, 0);
%! assert (["plantsim " info.version "\n"], version);

%!test
%! ## A parameter the block refuses: the block's own text reaches the user,
%! ## as the command prints it, for every check of the parameter validation
%! ## (the dimension checks read Octave's arrays through the int-sized functions).
%! p = plantsim_test_setup ();
%! scenario = "examples/twin_rotor_open_loop.toml";
%! values = {
%!   '{ class = "double", size = [1, 1], value = [1], imag = [2] }';
%!   '{ class = "int32", size = [1, 1], value = [3] }';
%!   '{ class = "logical", size = [1, 1], value = [1] }';
%!   '{ class = "double", size = [1, 2], value = [1, 2] }';
%!   '{ class = "double", size = [0, 0], value = [] }';
%!   '{ class = "double", size = [1, 1, 2], value = [1, 2] }';
%!   '"a text, in Octave one byte a character"';
%! };
%! for i = 1:numel (values)
%!   assignment = ["parameters.phi_e_init=" values{i}];
%!   [status, text] = system (sprintf ("'%s' run '%s' --set '%s' -o '%s' 2>&1", p.plantsim,
%!                                     fullfile (p.root, scenario), assignment, fullfile (p.tmp, "x.csv")));
%!   assert (status, 1);
%!   try
%!     plantsim_run (fullfile (p.root, scenario), assignment);
%!     error ("the block accepted %s", values{i});
%!   catch err
%!     assert (err.identifier, "plantsim:block");
%!     assert (strtrim (text), err.message);
%!     assert (regexp (err.message, "^Parameter 'phi_e_init' has to be"));
%!   end_try_catch
%! endfor

%!test
%! ## With a module loaded, its array functions are Octave's and the shim's:
%! ## the project's full array and message libraries are never mapped.
%! p = plantsim_test_setup ();
%! sim = plantsim_open (fullfile (p.root, "examples/twin_rotor_open_loop.toml"));
%! maps = fileread ("/proc/self/maps");
%! assert (! isempty (strfind (maps, fullfile (p.build, "lib", "TAVIRON.so"))));
%! for library = {"libmx.so", "libmex.so"}
%!   assert (! isempty (strfind (maps, fullfile (p.build, "octave", library{1}))));
%!   assert (isempty (strfind (maps, fullfile (p.build, "lib", library{1}))));
%! endfor

%!test
%! ## Name/value pairs are the overrides their "key=value" texts are, mixed
%! ## with them in any order, in every function that takes overrides.
%! p = plantsim_test_setup ();
%! scenario = fullfile (p.root, "examples/twin_rotor_pid_elevation.toml");
%! step = struct ("type", "step", "time", 0.5, "final", 0.25);
%! cases = {
%!   {"stop_time", 2, "parameters.phi_e_init", -30}, {"stop_time=2", "parameters.phi_e_init=-30"};
%!   {"stop_time", 1 / 3, "output.states", true}, {"stop_time=0.3333333333333333", "output.states=true"};
%!   {"stop_time=1", "solver.method", "ode23", "solver.max_step", 1e-3}, {"stop_time=1", "solver.method=ode23", "solver.max_step=0.001"};
%!   {"stop_time", int32(1), "inputs.rotor_a_cmd", step}, {"stop_time=1", "inputs.rotor_a_cmd={type=\"step\", time=0.5, final=0.25}"};
%! };
%! for i = 1:rows (cases)
%!   expected = plantsim_run (scenario, cases{i, 2}{:});
%!   r = plantsim_run (scenario, cases{i, 1}{:});
%!   plantsim_same_bits ([r.t r.y r.x], [expected.t expected.y expected.x]);
%!   sim = plantsim_open (scenario, cases{i, 1}{:});
%!   assert (sim.stop_time, expected.t(end));
%! endfor
%! ## A vector is an array, as the text [1, 2] is: the block judges both alike.
%! messages = {};
%! for overrides = {{"parameters.phi_e_init", [1 2]}, {"parameters.phi_e_init=[1, 2]"}}
%!   try
%!     plantsim_run (scenario, overrides{1}{:});
%!   catch err
%!     messages{end + 1} = err.message;
%!   end_try_catch
%! endfor
%! assert (numel (messages), 2);
%! assert (messages{1}, messages{2});
%! ## A struct after a key is its value; a struct last where a key would be is the options.
%! lin = plantsim_linearize (scenario, "stop_time", 3, "solver", struct ("max_step", 0.01), struct ("time", 2));
%! assert (lin.point.time, 2);
%! r = plantsim_closed_loop (scenario, @(t, y) [6 0], 0.1, "stop_time", 1, struct ("computation_delay", false));
%! assert (r.t(end), 1);
%! assert (r.signals.rotor_e_speed(end) > 0);

%!test
%! ## A text value stays one value, whatever it holds: it cannot set another key.
%! p = plantsim_test_setup ();
%! scenario = fullfile (p.root, "examples/twin_rotor_pid_elevation.toml");
%! try
%!   plantsim_run (scenario, "solver.method", "ode23\"\nstop_time = 1\n");
%!   error ("plantsim:test", "the text was taken");
%! catch err
%!   assert (err.identifier, "plantsim:scenario");
%!   assert (! isempty (strfind (err.message, "key 'solver.method'")), err.message);
%! end_try_catch
%! r = plantsim_run (scenario, "title", "quote \" backslash \\ tab \t", "stop_time", 0.1);
%! assert (r.t(end), 0.1);
