## LQR control of the twin rotor's elevation, compared with the PID example.
##
##   octave-cli --path build/octave examples/octave/lqr_elevation.m [FIGURE.png]
##
## The rig is trimmed at 10 degrees elevation with the azimuth locked
## (Block_A = 1) and linearized there. At rest the elevation torque lies
## inside its dead zone, where the exact Jacobian has no path from the rotor
## to the elevation, so the design model takes the zone on its outer slope
## (the zones are those the block's description file names). An LQR with
## integral action (octave-control's lqr) is designed on the elevation axis
## (elevation, rotor lag, elevation rate and the integral of the elevation
## error, which removes the offset the dead zone would leave), the trimmed
## command as feed-forward. It runs at 50 Hz with a one-sample computation
## delay, as the PID of examples/twin_rotor_pid_elevation.toml does, against
## the exact block from the lower stop; the figure shows both. The design is
## examples/python/lqr_elevation.py's, step for step.
##
## The figure goes to lqr_elevation.png in the working directory unless named.
1;

function [command, s] = lqr_step (t, y, s, sim)
  ## u = u* - K [x - x*, z], limited; z integrates the elevation error only while u is not limited.
  x = states (sim);
  deviation = x(s.axis)' - s.x_trim;
  unlimited = s.u_trim - s.K * [deviation; s.integral];
  command = min (max (unlimited, s.range(1)), s.range(2));
  if (command == unlimited)
    s.integral += s.period * deviation(1);
  endif
  s.times(end+1) = t;
  s.commands(end+1) = command;
endfunction

function t = settling_time (r, setpoint, band)
  ## The last time the elevation lay outside the band about the set-point.
  outside = abs (r.signals.phi_e_deg - setpoint) > band;
  if (any (outside))
    t = r.t(find (outside, 1, "last"));
  else
    t = r.t(1);
  endif
endfunction

function write_figure (png, lqr_run, pid_run, setpoint)
  ## Through gnuplot directly: Octave's own printing needs fonts a headless machine may lack.
  data = [tempname() ".dat"];
  script = [tempname() ".gp"];
  f = fopen (data, "w");
  for r = {lqr_run, pid_run}
    fprintf (f, "%.17g %.17g %.17g\n", [r{1}.t r{1}.signals.phi_e_deg r{1}.signals.rotor_e_speed]');
    fprintf (f, "\n\n");
  endfor
  fprintf (f, "%.17g %.17g\n", [lqr_run.controller_state.times; lqr_run.controller_state.commands]);
  fclose (f);
  f = fopen (script, "w");
  fprintf (f, "set terminal pngcairo noenhanced size 800,800 font 'sans,10'\nset output '%s'\n", png);
  fprintf (f, "set multiplot layout 3,1 title 'Twin rotor elevation held at %g degrees from the lower stop: LQR and PID'\n",
           setpoint);
  fprintf (f, "set grid\nset key right bottom\nset ylabel 'phi_e_deg [deg]'\n");
  fprintf (f, "plot '%s' index 0 using 1:2 with lines title 'LQR', '' index 1 using 1:2 with lines title 'PID', ", data);
  fprintf (f, "%g with lines dashtype 2 linecolor 'grey' notitle\n", setpoint);
  fprintf (f, "set key right top\nset ylabel 'rotor_e_speed [rad/s]'\n");
  fprintf (f, "plot '%s' index 0 using 1:3 with lines title 'LQR', '' index 1 using 1:3 with lines title 'PID'\n", data);
  fprintf (f, "set xlabel 'time [s]'\nset ylabel 'rotor_e_cmd [-]'\n");
  fprintf (f, "plot '%s' index 2 using 1:2 with steps title 'LQR'\n", data);
  fprintf (f, "unset multiplot\n");
  fclose (f);
  [status, text] = system (sprintf ("gnuplot '%s' 2>&1", script));
  delete (data);
  delete (script);
  if (status != 0)
    error ("gnuplot failed: %s", text);
  endif
endfunction

pkg load control;
pid_scenario = fullfile (fileparts (fileparts (mfilename ("fullpath"))), "twin_rotor_pid_elevation.toml");
setpoint_deg = 10;
period = 0.02;                  # s, the PID example's sample time
command_range = [0 9.5];        # the elevation rotor's command limits
axis_names = {"phi_e", "rotor_e_lag", "phi_e_rate"};   # the design model: the elevation axis alone
args = argv ();                 # what follows the script's name
figure_path = "lqr_elevation.png";
if (! isempty (args))
  figure_path = args{1};
endif

## The rig at rest at the set-point: the elevation command (within the range
## its description gives) and the rotor lags solved for.
model = plantsim_open (pid_scenario);
never_resting = {"rotor_a_angle", "rotor_e_angle"};    # the rotors' turned angles grow while they spin
x_request = zeros (numel (model.state_names), 1);
x_request(strcmp (model.state_names, "phi_e")) = setpoint_deg * pi / 180;
trimmed = plantsim_trim (model, struct ("states", x_request, "inputs", [6; 0],
  "free_states", {{"rotor_e_lag", "rotor_a_lag"}}, "free_inputs", {{"rotor_e_cmd"}},
  "resting", {setdiff(model.state_names, never_resting, "stable")}));

## The LQR gain on the outer-slope model of the elevation axis, with the error's integral appended.
lin = plantsim_linearize (model, struct ("states", trimmed.point.states, "inputs", trimmed.point.inputs,
                                         "outer_slope", true));
assert (any (strcmp ({lin.dead_zones.name}, "torque_e") & [lin.dead_zones.inside]));
axis = cellfun (@(name) find (strcmp (lin.state_names, name)), axis_names);
e_cmd = find (strcmp (lin.input_names, "rotor_e_cmd"));
A = lin.A(axis, axis);
B = lin.B(axis, e_cmd);
A_i = [A zeros(3, 1); 1 0 0 0];          # d/dt of the integral state is the elevation error phi_e - phi_e*
B_i = [B; 0];
## Bryson's rule: each weight the inverse square of the deviation accepted.
Q = diag ([1 / (5 * pi / 180) ^ 2, 1, 1 / (20 * pi / 180) ^ 2, 1 / (4 * pi / 180) ^ 2]);
R = 1 / 4 ^ 2;
[K, ~, poles] = lqr (A_i, B_i, Q, R);
clear model;

if (isempty (trimmed.bands))
  printf ("trim: rotor_e_cmd = %.4f\n", trimmed.point.inputs(e_cmd));
else
  printf ("trim: rotor_e_cmd = %.4f (holding band %.4f ... %.4f)\n", trimmed.point.inputs(e_cmd),
          trimmed.bands(1).lower, trimmed.bands(1).upper);
endif
printf ("LQR gain on (%s, integral): [%s]\n", strjoin (axis_names, ", "), num2str (K, "%.3f  "));
printf ("closed-loop poles of the design model: [%s]\n", num2str (poles.', "%.3f  "));

## The exact block from the lower stop, as the PID example runs, the command held by the controller.
sim = plantsim_open (pid_scenario);
set_input (sim, "rotor_e_cmd", 0);
controller = struct ("K", K, "axis", axis, "x_trim", trimmed.point.states(axis),
                     "u_trim", trimmed.point.inputs(e_cmd), "range", command_range, "period", period,
                     "integral", 0, "times", [], "commands", []);
lqr_run = plantsim_closed_loop (sim, @(t, y, s) lqr_step (t, y, s, sim), period,
                                struct ("inputs", {{"rotor_e_cmd"}}, "state", controller));
pid_run = plantsim_run (pid_scenario);

for run = {{"LQR", lqr_run}, {"PID", pid_run}}
  elevation = run{1}{2}.signals.phi_e_deg;
  printf ("%s: final %.3f deg, peak %.2f deg, within 1 deg of the set-point from t = %.2f s\n", run{1}{1},
          elevation(end), max (elevation), settling_time (run{1}{2}, setpoint_deg, 1));
endfor

write_figure (figure_path, lqr_run, pid_run, setpoint_deg);
printf ("figure: %s\n", figure_path);
