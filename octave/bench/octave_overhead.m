## -*- texinfo -*-
## @deftypefn {} {} octave_overhead (@var{root}, @var{runs})
## Speed of the Octave front end on TR60 (bench/scenarios/TR60.toml under
## @var{root}), each figure the median of @var{runs} runs (default 5):
## @itemize
## @item a gateway call that does nothing but read the pause
##   (@code{plantsim_step ("time", id)}), and the same through the handle class;
## @item the run paused every 20 ms (3000 calls of @code{advance_to}) against
##   @code{plantsim_run}: what one step costs more from Octave;
## @item @code{plantsim_closed_loop} at 50 Hz with a trivial controller and
##   with the command's PID written in Octave, against the command's own PID
##   (type @qcode{"pid"}, the settings of examples/twin_rotor_pid_elevation.toml)
##   run by @code{plantsim_run}.
## @end itemize
## Prints @code{key value} lines (seconds).
## @end deftypefn
function octave_overhead (root, runs = 5)
  scenario = fullfile (root, "bench", "scenarios", "TR60.toml");
  pid = struct ("setpoint", 10, "kp", 0.3, "ki", 0.1, "kd", 0.2, "bias", 6, "min", 0, "max", 9.5,
                "sample_time", 0.02, "measure", 1, "integral", 0, "previous", []);
  hits = 3000;

  sim = plantsim_open (scenario);
  calls = 20000;
  report ("gateway_call_s", runs, @() repeat_gateway (sim.id, calls), calls);
  report ("handle_method_call_s", runs, @() repeat_method (sim, calls), calls);
  clear sim;

  run_s = report ("plantsim_run_s", runs, @() plantsim_run (scenario), 1);
  stepped_s = report ("stepped_every_20ms_s", runs, @() stepped (scenario, hits), 1);
  printf ("per_advance_overhead_s %.3g\n", (stepped_s - run_s) / hits);
  command_pid = ["inputs.rotor_e_cmd={ type = \"pid\", measure = \"phi_e_deg\", setpoint = 10.0, " ...
                 "sample_time = 0.02, kp = 0.3, ki = 0.1, kd = 0.2, bias = 6.0, min = 0.0, max = 9.5 }"];
  report ("plantsim_run_command_pid_s", runs, @() plantsim_run (scenario, command_pid), 1);
  report ("closed_loop_trivial_s", runs,
          @() plantsim_closed_loop (scenario, @(t, y) 4, 0.02, struct ("inputs", {{"rotor_e_cmd"}})), 1);
  report ("closed_loop_octave_pid_s", runs,
          @() plantsim_closed_loop (scenario, @plantsim_pid, 0.02, struct ("inputs", {{"rotor_e_cmd"}}, "state", pid)), 1);
endfunction

function median_s = report (name, runs, action, per)
  times = zeros (runs, 1);
  for i = 1:runs
    started = tic ();
    action ();
    times(i) = toc (started);
  endfor
  median_s = median (times) / per;
  printf ("%s %.3g\n", name, median_s);
endfunction

function repeat_gateway (id, calls)
  for i = 1:calls
    plantsim_step ("time", id);
  endfor
endfunction

function repeat_method (sim, calls)
  for i = 1:calls
    time (sim);
  endfor
endfunction

function stepped (scenario, hits)
  sim = plantsim_open (scenario);
  for k = 1:hits
    advance_to (sim, k * 0.02);
  endfor
  close (sim);
endfunction
