#!/usr/bin/env python3
"""LQR control of the twin rotor's elevation, compared with the PID example.

The rig is trimmed at 10 degrees elevation with the azimuth locked
(Block_A = 1) and linearized there. At rest the elevation torque lies inside
its dead zone, where the exact Jacobian has no path from the rotor to the
elevation, so the design model takes the zone on its outer slope. An LQR with
integral action is designed on the elevation axis (elevation, rotor lag,
elevation rate and the integral of the elevation error, which removes the
offset the dead zone would leave), the trimmed command as feed-forward. It
runs at 50 Hz with a one-sample computation delay, as the PID of
examples/twin_rotor_pid_elevation.toml does, against the exact block from the
lower stop; the figure shows both.

    PYTHONPATH=build/python /usr/bin/python3 examples/python/lqr_elevation.py [FIGURE.png]

The figure goes to lqr_elevation.png in the working directory unless named.
"""
import math
import pathlib
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
import scipy.linalg  # noqa: E402

import plantsim  # noqa: E402

PID_SCENARIO = pathlib.Path(__file__).resolve().parents[1] / "twin_rotor_pid_elevation.toml"
SETPOINT_DEG = 10.0
PERIOD = 0.02  # s, the PID example's sample time
COMMAND_RANGE = (0.0, 9.5)  # the elevation rotor's command limits
# The design model: the elevation axis alone.
AXIS = ("phi_e", "rotor_e_lag", "phi_e_rate")


def operating_point(sim):
    """The rig at rest at the set-point: the elevation command (within the range its description gives) and
    the rotor lags solved for."""
    never_resting = ("rotor_a_angle", "rotor_e_angle")  # the rotors' turned angles grow while they spin
    return plantsim.trim(
        sim,
        states={"phi_e": math.radians(SETPOINT_DEG)},
        inputs={"rotor_e_cmd": 6.0, "rotor_a_cmd": 0.0},
        free_states=["rotor_e_lag", "rotor_a_lag"],
        free_inputs=["rotor_e_cmd"],
        resting=[name for name in sim.state_names if name not in never_resting],
    )


def design(sim, trimmed):
    """The LQR gain on the outer-slope model of the elevation axis, with the error's integral appended.

    The block's description file names its dead zones; outer_slope takes each one found inside its band
    on its outer slope."""
    lin = plantsim.linearize(sim, states=trimmed.point.states, inputs=trimmed.point.inputs, outer_slope=True)
    assert any(zone["name"] == "torque_e" and zone["inside"] for zone in lin.dead_zones)
    axis = [sim.state_names.index(name) for name in AXIS]
    e_cmd = sim.input_names.index("rotor_e_cmd")
    a = lin.A[np.ix_(axis, axis)]
    b = lin.B[axis, e_cmd:e_cmd + 1]
    # d/dt of the integral state is the elevation error phi_e - phi_e*.
    a_i = np.block([[a, np.zeros((3, 1))], [np.eye(1, 3), np.zeros((1, 1))]])
    b_i = np.vstack([b, np.zeros((1, 1))])
    # Bryson's rule: each weight the inverse square of the deviation accepted.
    q = np.diag([1 / math.radians(5) ** 2, 1.0, 1 / math.radians(20) ** 2, 1 / math.radians(4) ** 2])
    r = np.array([[1 / 4.0 ** 2]])
    p = scipy.linalg.solve_continuous_are(a_i, b_i, q, r)
    gain = np.linalg.solve(r, b_i.T @ p)[0]
    return axis, gain, np.linalg.eigvals(a_i - b_i @ gain[np.newaxis, :])


class Lqr:
    """u = u* - K [x - x*, z], limited; z integrates the elevation error only while u is not limited."""

    def __init__(self, sim, axis, gain, trimmed):
        self.sim, self.axis, self.gain = sim, axis, gain
        self.x_trim = trimmed.point.states[axis]
        self.u_trim = trimmed.point.inputs[sim.input_names.index("rotor_e_cmd")]
        self.integral = 0.0
        self.times, self.commands = [], []

    def __call__(self, t, outputs):
        deviation = self.sim.states[self.axis] - self.x_trim
        unlimited = self.u_trim - self.gain @ np.append(deviation, self.integral)
        command = min(max(unlimited, COMMAND_RANGE[0]), COMMAND_RANGE[1])
        if command == unlimited:
            self.integral += PERIOD * deviation[0]
        self.times.append(t)
        self.commands.append(command)
        return {"rotor_e_cmd": command}


def settling_time(result, band_deg=1.0):
    """The last time the elevation lay outside the band about the set-point."""
    outside = np.abs(result["phi_e_deg"] - SETPOINT_DEG) > band_deg
    return result.time[outside][-1] if outside.any() else result.time[0]


def main():
    figure_path = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "lqr_elevation.png")

    model = plantsim.Simulation("TAVIRON", {"Block_A": 1.0})
    trimmed = operating_point(model)
    axis, gain, poles = design(model, trimmed)
    band = trimmed.bands[0] if trimmed.bands else None
    print(f"trim: rotor_e_cmd = {trimmed.point.inputs[0]:.4f}"
          + (f" (holding band {band['lower']:.4f} ... {band['upper']:.4f})" if band else ""))
    print("LQR gain on", AXIS + ("integral",), ":", np.array2string(gain, precision=3))
    print("closed-loop poles of the design model:", np.array2string(poles, precision=3))

    # The exact block from the lower stop, as the PID example runs, the command held by the controller.
    sim = plantsim.Simulation.open(PID_SCENARIO)
    sim.set_input("rotor_e_cmd", 0.0)
    lqr = Lqr(sim, axis, gain, trimmed)
    lqr_result = plantsim.closed_loop(sim, lqr, PERIOD)
    pid_result = plantsim.run(PID_SCENARIO)

    for name, result in (("LQR", lqr_result), ("PID", pid_result)):
        elevation = result["phi_e_deg"]
        print(f"{name}: final {elevation[-1]:.3f} deg, peak {elevation.max():.2f} deg, "
              f"within 1 deg of the set-point from t = {settling_time(result):.2f} s")

    fig, (top, middle, bottom) = plt.subplots(3, 1, sharex=True, figsize=(8, 8))
    for name, result in (("LQR", lqr_result), ("PID", pid_result)):
        top.plot(result.time, result["phi_e_deg"], label=name)
        middle.plot(result.time, result["rotor_e_speed"], label=name)
    top.axhline(SETPOINT_DEG, color="grey", linewidth=0.8, linestyle="--")
    top.set_ylabel("phi_e_deg [deg]")
    top.legend()
    middle.set_ylabel("rotor_e_speed [rad/s]")
    bottom.step(lqr.times, lqr.commands, where="post", label="LQR")
    bottom.set_ylabel("rotor_e_cmd [-]")
    bottom.set_xlabel("time [s]")
    bottom.legend()
    fig.suptitle("Twin rotor elevation held at 10 degrees from the lower stop: LQR and PID")
    fig.tight_layout()
    fig.savefig(figure_path, dpi=100)
    print(f"figure: {figure_path}")


if __name__ == "__main__":
    main()
