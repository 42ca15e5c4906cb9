#!/usr/bin/env python3
"""A closed loop in Python against the same loop run by the command's PID, and the cost of a pause.

The PID example (`examples/twin_rotor_pid_elevation.toml`) run by the
command's PID against plantsim.closed_loop with the same PID written in
Python (python/tests/command_pid.py, its arithmetic term by term on Python
floats, as the command's is on doubles), which must give the same log bit for
bit; and that controller's own cost, called alone with an outputs array of the
run (timeit, best of 5 rounds), which is the part of each hit the loop does
not control.

TR60 with its elevation command from a controller at 50 Hz: the command's PID
source (kp = ki = kd = 0, bias 4: a constant command computed at every hit)
against plantsim.closed_loop with a Python controller returning the same
value, one-sample computation delay in both. The two runs take the same major
steps and give the same log, which the script checks; the difference in wall
time is the Python loop: one advance_to, one outputs array, one controller
call and one set_input per hit.

The cost of one advance_to alone: the PID scenario run at once against the
same run paused at every hit of its 20 ms PID (pauses at a run's own time
events change nothing), divided by the number of pauses. And what the calls
of a loop cost at a pause, each alone (timeit, best of 5 rounds).

    PYTHONPATH=build-bench/python taskset -c 8 /usr/bin/python3 bench/python_closed_loop.py [RUNS]

Prints `key value` lines: medians over RUNS (default 7) runs, each loop and its
reference in turn.
"""
import pathlib
import statistics
import sys
import time
import timeit

import numpy as np

import plantsim

BENCH = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(BENCH.parent / "python" / "tests"))
from command_pid import example_pid  # noqa: E402  (found through the path above)

TR60 = BENCH / "scenarios" / "TR60.toml"
PID_SCENARIO = BENCH.parent / "examples" / "twin_rotor_pid_elevation.toml"
PERIOD = 0.02
COMMAND = 4.0
PID = {"type": "pid", "measure": "phi_e_deg", "setpoint": 0.0, "sample_time": PERIOD, "bias": COMMAND}


def timed(run):
    began = time.perf_counter()
    result = run()
    return time.perf_counter() - began, result


def command_pid():
    return plantsim.run(TR60, **{"inputs.rotor_e_cmd": PID})


def python_loop():
    sim = plantsim.Simulation.open(TR60, **{"inputs.rotor_e_cmd": PID})
    sim.set_input("rotor_e_cmd", 0.0)  # the PID's initial value, held from here on
    command = {"rotor_e_cmd": COMMAND}
    return plantsim.closed_loop(sim, lambda t, outputs: command, PERIOD)


def at_once():
    return plantsim.run(PID_SCENARIO)


def python_pid():
    sim = plantsim.Simulation.open(PID_SCENARIO)
    sim.set_input("rotor_e_cmd", 0.0)  # the PID's initial command, held by the caller from here on
    return plantsim.closed_loop(sim, example_pid(), PERIOD)


def controller_alone_us(outputs):
    """Microseconds per call of the Python PID on one outputs array of the run."""
    controller = example_pid()
    number = 100_000
    return min(timeit.repeat(lambda: controller(0.0, outputs), number=number, repeat=5)) / number * 1e6


def paused_at_every_hit():
    sim = plantsim.Simulation.open(PID_SCENARIO)
    hits = round(sim.stop_time / PERIOD)
    for k in range(1, hits):
        sim.advance_to(plantsim.sample_instant(PERIOD, k))
    return sim.finish(), hits - 1


def call_costs():
    """Microseconds per call at a pause, the run not advanced."""
    sim = plantsim.Simulation.open(PID_SCENARIO)
    calls = {"time": "sim.time", "outputs": "sim.outputs", "set_input": "sim.set_input('rotor_a_cmd', 0.0)",
             "sample_instant": "plantsim.sample_instant(0.02, 5)"}
    number = 100_000
    return {name: min(timeit.repeat(statement, globals={"sim": sim, "plantsim": plantsim}, number=number,
                                    repeat=5)) / number * 1e6 for name, statement in calls.items()}


def same_log(a, b):
    return a.log.shape == b.log.shape and np.array_equal(a.log.view(np.uint64), b.log.view(np.uint64))


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 7
    for warm_up in (command_pid, python_loop, at_once, python_pid, paused_at_every_hit):
        warm_up()

    pid_times, loop_times, once_times, python_pid_times, paused_times = [], [], [], [], []
    for _ in range(runs):
        pid_time, reference = timed(command_pid)
        loop_time, looped = timed(python_loop)
        assert same_log(reference, looped), "the Python loop's log differs from the PID's"
        once_time, whole = timed(at_once)
        python_pid_time, controlled = timed(python_pid)
        assert same_log(whole, controlled), "the Python PID's log differs from the command's"
        paused_time, (paused, pauses) = timed(paused_at_every_hit)
        assert same_log(whole, paused), "pausing at the hits changed the log"
        pid_times.append(pid_time)
        loop_times.append(loop_time)
        once_times.append(once_time)
        python_pid_times.append(python_pid_time)
        paused_times.append(paused_time)

    pid, loop = statistics.median(pid_times), statistics.median(loop_times)
    once, paused_median = statistics.median(once_times), statistics.median(paused_times)
    python_pid_median = statistics.median(python_pid_times)
    example_hits = round(whole.time[-1] / PERIOD) + 1
    hits = round(60.0 / PERIOD)
    print(f"runs {runs}")
    print(f"tr60_major_steps {reference.statistics['major_steps']}")
    print(f"tr60_controller_hits {hits + 1}")
    print(f"tr60_command_pid_ms {pid * 1e3:.2f}")
    print(f"tr60_python_loop_ms {loop * 1e3:.2f}")
    print(f"tr60_ratio {loop / pid:.3f}")
    print(f"python_loop_us_per_hit {(loop - pid) / (hits + 1) * 1e6:.2f}")
    print(f"pid_scenario_at_once_ms {once * 1e3:.2f}")
    print(f"pid_scenario_python_pid_ms {python_pid_median * 1e3:.2f}")
    print(f"pid_scenario_python_pid_ratio {python_pid_median / once:.3f}")
    print(f"pid_scenario_hits {example_hits}")
    print(f"python_pid_us_per_hit {(python_pid_median - once) / example_hits * 1e6:.2f}")
    print(f"python_pid_controller_alone_us {controller_alone_us(whole.outputs[len(whole.outputs) // 2].copy()):.2f}")
    print(f"pid_scenario_paused_ms {paused_median * 1e3:.2f}")
    print(f"pauses {pauses}")
    print(f"advance_to_us_per_call {(paused_median - once) / pauses * 1e6:.2f}")
    for name, cost in call_costs().items():
        print(f"call_us_{name} {cost:.3f}")


if __name__ == "__main__":
    main()
