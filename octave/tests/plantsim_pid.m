## -*- texinfo -*-
## @deftypefn {} {[@var{u}, @var{s}] =} plantsim_pid (@var{t}, @var{y}, @var{s})
## The command's discrete PID (type "pid" of a scenario input) as an Octave
## controller for plantsim_closed_loop: the same operations in the same
## order (the loop's computation delay stands for the PID's own).  @var{s}
## holds the settings (setpoint, kp, ki, kd, bias, min, max, sample_time,
## measure: the output's 1-based index) and the controller's memory.
## @end deftypefn
function [u, s] = plantsim_pid (t, y, s)
  measured = y(s.measure);
  err = s.setpoint - measured;
  if (isempty (s.previous))
    derivative = 0;
  else
    derivative = -s.kd * (measured - s.previous) / s.sample_time;
  endif
  summed = s.integral + s.ki * s.sample_time * err;
  unlimited = s.bias + s.kp * err + summed + derivative;
  command = unlimited;
  winding_up = false;
  if (unlimited > s.max)
    command = s.max;
    winding_up = err > 0;
  elseif (unlimited < s.min)
    command = s.min;
    winding_up = err < 0;
  endif
  if (! winding_up)
    s.integral = summed;
  endif
  s.previous = measured;
  u = command;
endfunction
