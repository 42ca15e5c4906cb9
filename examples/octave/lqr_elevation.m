## Twin rotor, elevation held at 10 degrees by an LQR state feedback, against the PID example.
##
##   octave-cli --path build/octave examples/octave/lqr_elevation.m [OUT.png]
##
## The design follows the usual path for a plant with dead-zone friction:
##  1. Trim TAVIRON at rest at 10 degrees, azimuth locked (Block_A = 1): the
##     elevation rotor's lag is free, its command the free input (requested 6,
##     within 0 ... 9.5). At rest every command whose torque stays inside the
##     dead zone holds the rig, so trim returns that band and keeps the
##     request, which lies inside it.
##  2. Linearize there with each dead zone on its outer slope (the exact
##     Jacobian has no path from the rotor to the elevation inside the zone).
##  3. LQR (octave-control's lqr) on the elevation's part of that model:
##     angle, rotor lag and rate, with the integral of the angle's error added
##     so that the dead zone the design model leaves out costs no offset.
##  4. Run the exact block from the lower stop (-45 degrees) with the gain as
##     a 50 Hz controller (plantsim_closed_loop), the trimmed command as feed
##     forward, the command limited to 0 ... 9.5 and the integral held while
##     it is limited; the rate comes from the angle's backward difference and
##     the lag from the rotor's speed (speed / 500), the block's outputs.
##  5. Run examples/twin_rotor_pid_elevation.toml as it stands (its PID) and
##     compare: overshoot, 2 % settling time, error at the end.
1;

function [u, s] = lqr_controller (t, y, s)
  phi = y(1) * pi / 180;              # phi_e_deg
  lag = y(3) / 500;                   # rotor_e_speed
  if (isempty (s.previous))
    rate = 0;
  else
    rate = (phi - s.previous) / s.sample_time;
  endif
  s.previous = phi;
  error_now = phi - s.phi_ref;
  x = [error_now; lag - s.lag_ref; rate; s.integral];
  unlimited = s.u_ref - s.K * x;
  u = min (max (unlimited, s.u_min), s.u_max);
  if (u == unlimited)                 # hold the integral while the command is limited
    s.integral += s.sample_time * error_now;
  endif
endfunction

function m = step_metrics (t, angle, target, start)
  m.overshoot = max (angle) - target;
  outside = find (abs (angle - target) > 0.02 * abs (target - start));
  m.settling = t(min (outside(end) + 1, numel (t)));
  m.final_error = angle(end) - target;
endfunction

function write_figure (png, lqr_run, pid_run, target)
  data = [tempname() ".dat"];
  script = [tempname() ".gp"];
  f = fopen (data, "w");
  fprintf (f, "%.17g %.17g %.17g\n", [lqr_run.t lqr_run.signals.phi_e_deg lqr_run.signals.rotor_e_speed]');
  fprintf (f, "\n\n");
  fprintf (f, "%.17g %.17g %.17g\n", [pid_run.t pid_run.signals.phi_e_deg pid_run.signals.rotor_e_speed]');
  fclose (f);
  f = fopen (script, "w");
  fprintf (f, "set terminal pngcairo noenhanced size 900,700 font 'sans,10'\nset output '%s'\n", png);
  fprintf (f, "set multiplot layout 2,1 title 'TAVIRON elevation from the lower stop to %g deg: LQR against PID'\n", target);
  fprintf (f, "set grid\nset ylabel 'phi_e_deg [deg]'\n");
  fprintf (f, "plot '%s' index 0 using 1:2 with lines title 'LQR (outer-slope design model)', ", data);
  fprintf (f, "'' index 1 using 1:2 with lines title 'PID (examples/twin_rotor_pid_elevation.toml)', ");
  fprintf (f, "%g with lines dashtype 2 title 'set point'\n", target);
  fprintf (f, "set xlabel 'time [s]'\nset ylabel 'rotor_e_speed [rad/s]'\n");
  fprintf (f, "plot '%s' index 0 using 1:3 with lines title 'LQR', '' index 1 using 1:3 with lines title 'PID'\n", data);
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
root = fileparts (fileparts (fileparts (mfilename ("fullpath"))));
scenario = fullfile (root, "examples", "twin_rotor_pid_elevation.toml");
args = argv ();                        # what follows the script's name
png = "lqr_elevation.png";
if (! isempty (args))
  png = args{1};
endif

target = 10;
sample_time = 0.02;

## 1. Trim at rest at 10 degrees.
x_request = zeros (8, 1);
x_request(1) = target * pi / 180;
tr = plantsim_trim (scenario, struct (
  "states", x_request, "inputs", [6; 0],
  "free_states", {{"rotor_e_lag"}}, "free_inputs", {{"rotor_e_cmd"}},
  "resting", {{"phi_e", "phi_a", "rotor_e_lag", "rotor_a_lag", "phi_e_rate", "phi_a_rate"}},
  "input_ranges", [0 9.5; -9.5 9.5]));
band = tr.bands(1);
printf ("trim: rotor_e_cmd = %.6g (holding band %.6g ... %.6g), rotor_e_lag = %.6g, residual %.3g\n",
        tr.point.inputs(1), band.lower, band.upper, tr.point.states(3), tr.residual);

## 2. The outer-slope design model there.
dead_zones = struct ("name", {"torque_a", "torque_e"}, "dwork", {7, 10}, "element", 0, "inside", 0, "outer", 1);
lin = plantsim_linearize (scenario, struct ("states", tr.point.states, "inputs", tr.point.inputs,
                                            "dead_zones", dead_zones, "outer_slope", true));
for zone = lin.dead_zones
  if (zone.inside)
    printf ("dead zone %s: inside its band at the point, taken on its outer slope\n", zone.name);
  endif
endfor
keep = [find(strcmp (lin.state_names, "phi_e")), find(strcmp (lin.state_names, "rotor_e_lag")), ...
        find(strcmp (lin.state_names, "phi_e_rate"))];
A = lin.A(keep, keep);
B = lin.B(keep, 1);

## 3. LQR with integral action (Bryson's rule: 2 deg, lag 0.2, 20 deg/s, 0.05 rad s; command 3).
Ai = [A zeros(3, 1); 1 0 0 0];
Bi = [B; 0];
Q = diag (1 ./ [2 * pi / 180, 0.2, 20 * pi / 180, 0.05] .^ 2);
R = 1 / 3 ^ 2;
K = lqr (Ai, Bi, Q, R);
printf ("LQR gain K = [%s] (angle, lag, rate, integral)\n", num2str (K, "%.6g "));

## 4. The exact block from the lower stop under the gain.
controller = struct ("K", K, "phi_ref", tr.point.states(1), "lag_ref", tr.point.states(3),
                     "u_ref", tr.point.inputs(1), "u_min", 0, "u_max", 9.5, "sample_time", sample_time,
                     "previous", [], "integral", 0);
lqr_run = plantsim_closed_loop (scenario, @lqr_controller, sample_time,
                                struct ("inputs", {{"rotor_e_cmd"}}, "state", controller));

## 5. The PID example as it stands.
pid_run = plantsim_run (scenario);

start = lqr_run.signals.phi_e_deg(1);
printf ("\n%-5s %14s %16s %18s\n", "", "overshoot [deg]", "settling 2 % [s]", "error at 20 s [deg]");
for run = {{"LQR", lqr_run}, {"PID", pid_run}}
  m = step_metrics (run{1}{2}.t, run{1}{2}.signals.phi_e_deg, target, start);
  printf ("%-5s %14.4g %16.4g %18.3g\n", run{1}{1}, m.overshoot, m.settling, m.final_error);
endfor

write_figure (png, lqr_run, pid_run, target);
printf ("\nwrote %s\n", png);
