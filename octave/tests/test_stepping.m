## Simulations advanced from Octave, a controller of Octave's own, and what
## every error path leaves behind.

%!function s = pid_of_example ()
%!  ## The settings of examples/twin_rotor_pid_elevation.toml's PID, and its memory.
%!  s = struct ("setpoint", 10, "kp", 0.3, "ki", 0.1, "kd", 0.2, "bias", 6, "min", 0, "max", 9.5,
%!              "sample_time", 0.02, "measure", 1, "integral", 0, "previous", []);
%!endfunction

%!test
%! ## Paused at the controller's hits and run to the end, a handle logs what plantsim_run logs.
%! p = plantsim_test_setup ();
%! scenario = fullfile (p.root, "examples/twin_rotor_pid_elevation.toml");
%! expected = plantsim_run (scenario, "stop_time=2");
%! sim = plantsim_open (scenario, "stop_time=2");
%! assert (sim.input_names, {"rotor_e_cmd", "rotor_a_cmd"});
%! assert (sim.output_names, {"phi_e_deg", "phi_a_deg", "rotor_e_speed", "rotor_a_speed"});
%! assert (numel (sim.state_names), 8);
%! assert (time (sim), 0);
%! for k = 5:5:100
%!   advance_to (sim, k * 0.02);
%!   assert (time (sim), k * 0.02);
%!   assert (numel (outputs (sim)), 4);
%! endfor
%! partial = log (sim);
%! r = close (sim);
%! plantsim_same_bits ([r.t r.y], [expected.t expected.y]);
%! plantsim_same_bits ([partial.t partial.y], [r.t(1:end-1) r.y(1:end-1, :)]);
%! assert (r.stats, expected.stats);
%! ## Its log went to the first close: a second one is refused with a reason
%! ## (the handle's delete, which asks for nothing, closes it quietly).
%! try
%!   again = close (sim);
%!   error ("a second close gave a log");
%! catch err
%!   assert (err.identifier, "plantsim:closed");
%! end_try_catch

%!test
%! ## An Octave PID doing the command's arithmetic in the command's order gives the command's log, bit for bit.
%! p = plantsim_test_setup ();
%! scenario = "examples/twin_rotor_pid_elevation.toml";
%! r = plantsim_closed_loop (fullfile (p.root, scenario), @plantsim_pid, 0.02,
%!                           struct ("inputs", {{"rotor_e_cmd"}}, "state", pid_of_example ()));
%! plantsim_same_bits ([r.t r.y r.u], plantsim_command_csv (p, scenario, ""));
%! ## The controller's command is logged as the block read it, as the command's PID's is.
%! assert (any (r.signals.rotor_e_cmd != 0));

%!test
%! ## A closed loop on an open simulation: the controller reads it (not moves
%! ## it), the run finishes, the controller's last state comes back.
%! p = plantsim_test_setup ();
%! sim = plantsim_open (fullfile (p.root, "examples/twin_rotor_open_loop.toml"), "stop_time=1");
%! advance_to (sim, 0.5);
%! seen = @(t, y, s) deal ([9 0], [s; t, states(sim)(1)]);
%! r = plantsim_closed_loop (sim, seen, 0.1, struct ("computation_delay", false));
%! assert (r.controller_state(:, 1)', 0.5:0.1:1, 1e-12);
%! assert (r.t(end), 1);
%! assert (r.controller_state(end, 2), states (sim)(1));   # read at the last hit, the stop time
%! try
%!   sim2 = plantsim_open (fullfile (p.root, "examples/twin_rotor_open_loop.toml"), "stop_time=1");
%!   plantsim_closed_loop (sim2, @(t, y) plantsim_step ("advance", sim2.id, 0.9), 0.1);
%!   error ("the controller moved its simulation");
%! catch err
%!   assert (err.identifier, "plantsim:busy");
%! end_try_catch
%! advance_to (sim2, 0.9);                 # free again once the loop is over

%!test
%! ## set_input holds an element by name or index from the pause on.
%! p = plantsim_test_setup ();
%! sim = plantsim_open (fullfile (p.root, "examples/twin_rotor_open_loop.toml"), "stop_time=2");
%! set_input (sim, "rotor_e_cmd", 9);
%! set_input (sim, 2, -3);
%! advance_to (sim, 1);
%! r = log (sim);
%! assert (r.y(end, 3) > 0);           # rotor_e_speed follows +9
%! assert (r.y(end, 4) < 0);           # rotor_a_speed follows -3

%!test
%! ## Calls the simulation cannot take are refused with a reason and change nothing.
%! p = plantsim_test_setup ();
%! sim = plantsim_open (fullfile (p.root, "examples/twin_rotor_open_loop.toml"), "stop_time=2");
%! advance_to (sim, 1);
%! cases = {
%!   @() advance_to (sim, 0.5), "plantsim:simulation";
%!   @() advance_to (sim, 3), "plantsim:simulation";
%!   @() set_input (sim, "no_such_input", 1), "plantsim:argument";
%!   @() set_input (sim, 3, 1), "plantsim:argument";
%!   @() plantsim_step ("advance", 123456, 1), "plantsim:closed";
%!   ## A sparse value's data hold only its nonzeros; a NUL would cut a text short.
%!   @() plantsim_linearize (sim, struct ("states", sparse ([0.1 0 0 0 0 0 0 0]))), "plantsim:argument";
%!   @() set_input (sim, ["rotor_e_cmd" char(0) "zz"], 1), "plantsim:argument";
%!   @() plantsim_trim (sim, struct ("free_inputs", {{"rotor_e_cmd"}}, "max_iterations", 1e20)), "plantsim:argument";
%! };
%! for i = 1:rows (cases)
%!   try
%!     cases{i, 1} ();
%!     error ("case %d was taken", i);
%!   catch err
%!     assert (err.identifier, cases{i, 2});
%!   end_try_catch
%! endfor
%! assert (time (sim), 1);
%! advance_to (sim, 2);
%! assert (time (sim), 2);

%!test
%! ## No error path leaves a simulation alive: a refused parameter, a
%! ## controller that fails or returns the wrong size, a handle cleared
%! ## mid-run, a failed advance, each many times over.
%! p = plantsim_test_setup ();
%! scenario = fullfile (p.root, "examples/twin_rotor_pid_elevation.toml");
%! failing = {
%!   @() plantsim_open (scenario, "parameters.Block_A=true"), "plantsim:block";
%!   @() plantsim_closed_loop (scenario, @(t, y) error ("my:own", "failed at %g", t), 0.02, "stop_time=1"), "my:own";
%!   @() plantsim_closed_loop (scenario, @(t, y) [1 2 3], 0.02, "stop_time=1"), "plantsim:controller";
%!   @() plantsim_closed_loop (scenario, @(t, y) sparse ([0 5]), 0.02, "stop_time=1"), "plantsim:controller";
%!   @() plantsim_closed_loop (scenario, @(t, y) plantsim_late_failure (t, 0.5), 0.02, "stop_time=1"), "my:own";
%!   @() plantsim_run (scenario, "solver.max_major_steps=100"), "plantsim:simulation";
%! };
%! before = plantsim_step ("count");
%! for round = 1:25
%!   for i = 1:rows (failing)
%!     try
%!       failing{i, 1} ();
%!       error ("case %d succeeded", i);
%!     catch err
%!       assert (err.identifier, failing{i, 2});
%!     end_try_catch
%!   endfor
%!   sim = plantsim_open (scenario, "stop_time=1");
%!   advance_to (sim, 0.5);
%!   clear sim;
%! endfor
%! assert (plantsim_step ("count"), before);
