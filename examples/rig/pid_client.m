## A PID controller for plantsim serve in Octave (octave-sockets, Debian's
## octave-sockets package).
##
## It says hello to the rig, then answers every measurement datagram with one
## command datagram until the rig sends its end datagram. The arithmetic is the
## command's PID (inputs.NAME.type = "pid") term by term in the same order, so
## that against `plantsim serve --lockstep` it gives the log of the PID scenario
## bit for bit; the gains are those of examples/twin_rotor_pid_elevation.toml.
##
##     octave-cli examples/rig/pid_client.m 47800
1;

## The datagram layout of docs/rig.md, version 1, little-endian (so is every
## machine Octave runs on here; checked below).
function bytes = datagram (kind, sequence, t, values)
  bytes = [uint8("PSRG"), typecast(uint16([1, kind]), "uint8"), typecast(uint64(sequence), "uint8"), ...
           typecast(double(t), "uint8"), typecast(uint32([numel(values), 0]), "uint8"), ...
           typecast(double(values(:).'), "uint8")];
endfunction

function [kind, t, values] = parse (bytes)
  kind = double (typecast (bytes(7:8), "uint16"));
  t = typecast (bytes(17:24), "double");
  count = double (typecast (bytes(25:28), "uint32"));
  if (! isequal (char (bytes(1:4)), "PSRG") || typecast (bytes(5:6), "uint16") != 1 || numel (bytes) != 32 + 8 * count)
    error ("pid_client: not a datagram of protocol version 1");
  endif
  values = typecast (bytes(33:end), "double");
endfunction

## Waits up to `seconds` for one datagram; empty when none came.
function bytes = receive (s, seconds)
  bytes = [];
  until_time = time () + seconds;
  do
    [bytes, count] = recv (s, 65536, MSG_DONTWAIT);
    if (count > 0)
      return;
    endif
    bytes = [];
    pause (0.0005);
  until (time () > until_time)
endfunction

function [u, p] = pid_sample (p, y)
  err = p.setpoint - y;
  if (isempty (p.previous))
    derivative = 0;
  else
    derivative = -p.kd * (y - p.previous) / p.sample_time;
  endif
  summed = p.integral + p.ki * p.sample_time * err;
  unlimited = p.bias + p.kp * err + summed + derivative;
  u = unlimited;
  winding_up = false;
  if (unlimited > p.max)
    u = p.max;
    winding_up = err > 0;
  elseif (unlimited < p.min)
    u = p.min;
    winding_up = err < 0;
  endif
  if (! winding_up)
    p.integral = summed;
  endif
  p.previous = y;
endfunction

pkg load sockets
[~, ~, endian] = computer ();
if (endian != "L")
  error ("pid_client: this client writes the datagrams in the machine's order, which here is not little-endian");
endif
arguments = argv ();
port = 47800;
if (! isempty (arguments))
  port = str2double (arguments{end});
endif
p = struct ("kp", 0.3, "ki", 0.1, "kd", 0.2, "sample_time", 0.02, "setpoint", 10, "bias", 6, "min", 0, "max", 9.5, ...
            "integral", 0, "previous", []);

s = socket (AF_INET, SOCK_DGRAM, 0);
connect (s, struct ("addr", "127.0.0.1", "port", port));  # only the rig's datagrams reach this socket
sequence = 0;
bytes = [];
while (isempty (bytes))  # hello every half second until the rig answers (it may not listen yet)
  sequence += 1;
  if (sequence > 60)
    error ("pid_client: no answer from the rig in 30 s");
  endif
  send (s, datagram (3, sequence, 0, []));
  bytes = receive (s, 0.5);
endwhile
answered = 0;
while (true)
  if (isempty (bytes))
    error ("pid_client: the rig went silent");
  endif
  [kind, t, values] = parse (bytes);
  if (kind == 5)
    break;
  endif
  if (kind == 1)
    [u, p] = pid_sample (p, values(1));  # phi_e_deg, the first output element
    sequence += 1;
    send (s, datagram (2, sequence, t, u));
    answered += 1;
  endif
  bytes = receive (s, 10);
endwhile
disconnect (s);
printf ("answered %d measurements; the rig ended at t = %.17g\n", answered, t);
