#!/usr/bin/env python3
"""A PID controller for plantsim serve, standard library only.

It says hello to the rig, then answers every measurement datagram with one
command datagram until the rig sends its end datagram. Its arithmetic is the
command's PID (inputs.NAME.type = "pid") term by term in the same order, so
that against `plantsim serve --lockstep` it gives the log of the PID scenario
bit for bit. The defaults are those of examples/twin_rotor_pid_elevation.toml.

    python3 examples/rig/pid_client.py --port 47800
"""
import argparse
import socket
import struct
import time

# The datagram layout of docs/rig.md, version 1: magic, version, kind,
# sequence, time, count, flags, then count doubles; all little-endian.
HEADER = struct.Struct("<4sHHQdII")
MAGIC, VERSION = b"PSRG", 1
MEASUREMENTS, COMMANDS, HELLO, STOP, END = 1, 2, 3, 4, 5


def datagram(kind, sequence, time=0.0, values=()):
    return HEADER.pack(MAGIC, VERSION, kind, sequence, time, len(values), 0) + struct.pack(f"<{len(values)}d", *values)


def parse(data):
    magic, version, kind, sequence, time, count, flags = HEADER.unpack_from(data)
    if magic != MAGIC or version != VERSION or len(data) != HEADER.size + 8 * count:
        raise ValueError("not a datagram of protocol version 1")
    return kind, sequence, time, flags, struct.unpack_from(f"<{count}d", data, HEADER.size)


class Pid:
    """u = bias + kp e + I + D, limited to [lower, upper], with the command PID's anti-windup."""

    def __init__(self, kp, ki, kd, sample_time, setpoint, bias, lower, upper):
        self.kp, self.ki, self.kd, self.sample_time = kp, ki, kd, sample_time
        self.setpoint, self.bias, self.lower, self.upper = setpoint, bias, lower, upper
        self.integral, self.previous = 0.0, None

    def __call__(self, y):
        error = self.setpoint - y
        derivative = -self.kd * (y - self.previous) / self.sample_time if self.previous is not None else 0.0
        summed = self.integral + self.ki * self.sample_time * error
        unlimited = self.bias + self.kp * error + summed + derivative
        command, winding_up = unlimited, False
        if unlimited > self.upper:
            command, winding_up = self.upper, error > 0.0
        elif unlimited < self.lower:
            command, winding_up = self.lower, error < 0.0
        if not winding_up:
            self.integral = summed
        self.previous = y
        return command


def say_hello(rig, timeout):
    """Hello every half second until the first datagram comes back (the rig may not listen yet); its sequence."""
    rig.settimeout(0.5)
    for sequence in range(1, int(timeout / 0.5) + 2):
        try:
            rig.send(datagram(HELLO, sequence))
            rig.recv(65536, socket.MSG_PEEK)
            return sequence
        except TimeoutError:
            continue
        except ConnectionRefusedError:  # nobody bound to the port yet
            time.sleep(0.5)
    raise TimeoutError(f"no answer from the rig in {timeout} s")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", default="127.0.0.1", help="the rig's address (default 127.0.0.1)")
    parser.add_argument("--port", type=int, default=47800, help="the rig's UDP port (default 47800)")
    parser.add_argument("--measure", type=int, default=0, help="index of the measured output element (default 0)")
    for name, default in [("kp", 0.3), ("ki", 0.1), ("kd", 0.2), ("sample-time", 0.02), ("setpoint", 10.0),
                          ("bias", 6.0), ("min", 0.0), ("max", 9.5)]:
        parser.add_argument(f"--{name}", type=float, default=default, help=f"(default {default})")
    parser.add_argument("--timeout", type=float, default=30.0, help="give up after this many silent seconds")
    args = parser.parse_args()
    pid = Pid(args.kp, args.ki, args.kd, args.sample_time, args.setpoint, args.bias, args.min, args.max)

    family = socket.AF_INET6 if ":" in args.host else socket.AF_INET
    with socket.socket(family, socket.SOCK_DGRAM) as rig:
        rig.connect((args.host, args.port))  # only the rig's datagrams reach this socket
        sequence = say_hello(rig, args.timeout)
        rig.settimeout(args.timeout)
        answered = 0
        while True:
            kind, _, time, _, values = parse(rig.recv(65536))
            if kind == END:
                break
            if kind != MEASUREMENTS:
                continue
            sequence += 1
            rig.send(datagram(COMMANDS, sequence, time, [pid(values[args.measure])]))
            answered += 1
    print(f"answered {answered} measurements; the rig ended at t = {time}")


if __name__ == "__main__":
    main()
