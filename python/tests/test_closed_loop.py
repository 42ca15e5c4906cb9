"""A controller written in Python, sampled by closed_loop, against the command's own PID."""
import gc
import subprocess
import sys
import warnings
import weakref

import numpy as np
import pytest

import plantsim
from command_pid import example_pid
from conftest import PID_SCENARIO, same_bits


@pytest.mark.parametrize("delay", [True, False], ids=["computation delay", "no computation delay"])
def test_python_pid_gives_the_commands_log_bit_for_bit(delay, command, tmp_path):
    setting = f"inputs.rotor_e_cmd.computation_delay={'true' if delay else 'false'}"
    csv = tmp_path / "pid.csv"
    subprocess.run([command, "run", PID_SCENARIO, "--states", "--set", setting, "-o", csv], check=True)
    reference = plantsim.run(PID_SCENARIO, **{"inputs.rotor_e_cmd.computation_delay": delay})

    sim = plantsim.Simulation.open(PID_SCENARIO)
    sim.set_input("rotor_e_cmd", 0.0)  # the PID's initial command, held by the caller from here on
    result = plantsim.closed_loop(sim, example_pid(), 0.02, computation_delay=delay)

    header = csv.read_text().splitlines()[0].split(",")
    assert header == ["time", *result.output_names, *result.input_names, *result.state_names]
    # The CSV holds each number as the shortest text that reads back as the same double.
    assert same_bits(result.log, np.loadtxt(csv, delimiter=",", skiprows=1))
    assert same_bits(result.log, reference.log)
    # The caller's command is logged as the block read it, as the command's PID's is.
    assert same_bits(result["rotor_e_cmd"], reference["rotor_e_cmd"]) and np.any(result["rotor_e_cmd"] != 0.0)
    assert result.statistics == reference.statistics


def test_controller_runs_at_the_engines_sample_instants_with_the_outputs_there():
    seen = []

    def record(t, outputs):
        seen.append((t, outputs))

    sim = plantsim.Simulation.open(PID_SCENARIO, stop_time=1.0, **{"inputs.rotor_e_cmd": {"type": "constant", "value": 6.0}})
    result = plantsim.closed_loop(sim, record, 0.03, offset=0.01)
    times = [t for t, _ in seen]
    # Counted hits, never a sum of periods: 0.01 + k * 0.03 exactly, the last at the stop.
    assert times == [0.01 + k * 0.03 for k in range(34)]
    assert times[-1] == 1.0
    rows = {t: row for t, row in zip(result.time, result.outputs)}
    for t, outputs in seen:
        assert same_bits(outputs, rows[t])


def _given_another_buffer(outputs, foreign):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)  # NumPy warns that assigning .data is unsafe
        outputs.data = memoryview(foreign)


# What a controller may do to the outputs array it is given without keeping it.
UNKEPT_CHANGES = {
    "left alone": lambda outputs, foreign: None,
    "written into": lambda outputs, foreign: outputs.fill(99.0),
    "made read-only": lambda outputs, foreign: outputs.setflags(write=False),
    "reshaped": lambda outputs, foreign: setattr(outputs, "shape", (4, 1)),
    "resized": lambda outputs, foreign: outputs.resize(8, refcheck=False),
    "retyped": lambda outputs, foreign: setattr(outputs, "dtype", np.int64),
    "restrided": lambda outputs, foreign: setattr(outputs, "strides", (0,)),
    "given another buffer": _given_another_buffer,
}


@pytest.mark.parametrize("change", UNKEPT_CHANGES.values(), ids=UNKEPT_CHANGES.keys())
def test_every_hit_gets_a_plain_array_of_its_own_outputs_whatever_the_controller_did_to_the_last(change):
    foreign = bytearray(4 * 8)
    seen = []

    def controller(t, outputs):
        assert (outputs.shape, outputs.dtype, outputs.strides) == ((4,), np.float64, (8,))
        assert outputs.flags.writeable and outputs.flags.owndata
        seen.append((t, outputs.copy()))
        change(outputs, foreign)
        return {"rotor_e_cmd": 6.0}

    sim = plantsim.Simulation.open(PID_SCENARIO, stop_time=0.5)
    result = plantsim.closed_loop(sim, controller, 0.05)
    assert len(seen) == 11
    rows = {t: row for t, row in zip(result.time, result.outputs)}
    for t, outputs in seen:
        assert same_bits(outputs, rows[t])
    assert foreign == bytearray(4 * 8)  # the loop never writes into a buffer the controller put in


KEPT = {
    "the array": lambda outputs: outputs,
    "a view of it": lambda outputs: outputs[1:],
    "a memoryview of it": memoryview,
}


@pytest.mark.parametrize("keep", KEPT.values(), ids=KEPT.keys())
def test_what_a_controller_keeps_of_its_outputs_holds_that_hits_values(keep):
    kept = []

    def controller(t, outputs):
        kept.append((t, keep(outputs)))

    sim = plantsim.Simulation.open(PID_SCENARIO, stop_time=0.5)
    result = plantsim.closed_loop(sim, controller, 0.05)
    rows = {t: row for t, row in zip(result.time, result.outputs)}
    assert len(kept) == 11
    for t, values in kept:
        assert same_bits(np.asarray(values), rows[t][-len(values):])


def test_a_controllers_exception_stops_the_loop_and_propagates_with_its_traceback():
    class Broken(Exception):
        pass

    def controller(t, outputs):
        if t >= 0.5:
            raise Broken(f"at {t}")
        return {"rotor_e_cmd": 7.0}

    sim = plantsim.Simulation.open(PID_SCENARIO)
    with pytest.raises(Broken, match="at 0.5") as raised:
        plantsim.closed_loop(sim, controller, 0.1)
    assert raised.traceback[-1].name == "controller"
    # The simulation stays paused at that hit, and can still be run on.
    assert not sim.finished and sim.time == 0.5
    assert sim.stop().time[-1] == 0.5
    # Nothing but the traceback's frames held on to it.
    gone = weakref.ref(sim)
    del sim, raised
    gc.collect()
    assert gone() is None


@pytest.mark.parametrize("in_order", [list, tuple, np.array], ids=["list", "tuple", "array"])
def test_a_controller_may_answer_with_every_input_in_order(in_order):
    # The PID's command with the azimuth's held at 0: the same log as the dict's answer.
    by_name = plantsim.closed_loop(plantsim.Simulation.open(PID_SCENARIO, stop_time=3.0), example_pid(), 0.02)
    pid = example_pid()
    in_input_order = plantsim.closed_loop(plantsim.Simulation.open(PID_SCENARIO, stop_time=3.0),
                                          lambda t, y: in_order([pid(t, y)["rotor_e_cmd"], 0.0]), 0.02)
    assert same_bits(in_input_order.log, by_name.log)


@pytest.mark.parametrize("answer, error, message", [
    (3.0, TypeError, "returns a dict of input names and values, 2 values in input order "
                     "\\(rotor_e_cmd, rotor_a_cmd\\), or None, not float"),
    ("67", TypeError, "or None, not str"),
    ([1.0], ValueError,
     "^the controller's answer: 1 input value given, the block has 2 \\(rotor_e_cmd, rotor_a_cmd\\)$"),
    (np.zeros(3), ValueError, "3 input values given, the block has 2"),
    (np.zeros((2, 1)), ValueError, "not an array of shape \\(2, 1\\)"),
    ([1.0, "high"], TypeError, "input 'rotor_a_cmd' must be a real number, not str"),
    ((True, 1.0), TypeError, "input 'rotor_e_cmd' must be a real number, not bool"),
    ([1.0, float("nan")], ValueError, "^input 'rotor_a_cmd': expected a finite number, found nan$"),
    ({"rotor_x_cmd": 1.0}, KeyError, "no input 'rotor_x_cmd'"),
    ({"rotor_e_cmd": "high"}, TypeError, "input 'rotor_e_cmd' must be a real number, not str"),
    ({"rotor_e_cmd": True}, TypeError, "input 'rotor_e_cmd' must be a real number, not bool"),
    ({0: 1.0}, TypeError, "an input name must be a str, not int"),
])
def test_a_controllers_malformed_answer_is_refused(answer, error, message):
    sim = plantsim.Simulation.open(PID_SCENARIO)
    with pytest.raises(error, match=message):
        plantsim.closed_loop(sim, lambda t, outputs: answer, 0.02, computation_delay=False)


@pytest.mark.parametrize("delay", [True, False], ids=["computation delay", "no computation delay"])
@pytest.mark.parametrize("value", [float("nan"), float("inf"), -np.inf])
def test_a_command_that_is_not_finite_is_refused_at_the_hit_that_returns_it(value, delay):
    def controller(t, outputs):
        return {"rotor_e_cmd": value if t >= 0.3 else 5.0}

    sim = plantsim.Simulation.open(PID_SCENARIO, stop_time=1.0)
    with pytest.raises(ValueError, match="^input 'rotor_e_cmd': expected a finite number, found -?(nan|inf)$"):
        plantsim.closed_loop(sim, controller, 0.1, computation_delay=delay)
    assert not sim.finished and sim.time == pytest.approx(0.3)
    assert np.isfinite(sim.result().log).all()


@pytest.mark.parametrize("arguments, message", [
    (dict(period=0.0), "period 0 must be finite and longer"),
    (dict(period=float("nan")), "must be finite"),
    (dict(period=float("inf")), "must be finite"),
    (dict(period=0.02, stop_time=21.0), "stop_time 21 is not within"),
    (dict(period=0.02, offset=float("nan")), "cannot be counted exactly"),
    (dict(period=1e-300), "longer than the run's time resolution"),
])
def test_closed_loop_refuses_arguments_no_loop_could_run(arguments, message):
    sim = plantsim.Simulation.open(PID_SCENARIO)
    with pytest.raises(ValueError, match=message):
        plantsim.closed_loop(sim, lambda t, outputs: None, **arguments)
    assert not sim.finished and sim.time == 0.0


def test_a_loop_beyond_the_work_limit_is_refused_before_it_starts():
    sim = plantsim.Simulation.open(PID_SCENARIO, stop_time=3.0, **{"solver.max_major_steps": 1000})
    with pytest.raises(plantsim.WorkLimitError, match="needs at least 3e\\+06 major steps, more than the limit of 1000"):
        plantsim.closed_loop(sim, lambda t, outputs: None, 1e-6)
    assert not sim.finished and sim.time == 0.0


def test_only_the_loop_drives_the_simulation_while_it_runs():
    """The controller (or another thread while it waits) may read the simulation, not move it."""
    attempts = {
        "advance_to": lambda sim: sim.advance_to(sim.time + 0.05),
        "set_input": lambda sim: sim.set_input("rotor_e_cmd", 1.0),
        "stop": lambda sim: sim.stop(),
        "finish": lambda sim: sim.finish(),
        "closed_loop": lambda sim: plantsim.closed_loop(sim, lambda t, outputs: None, 0.1),
    }
    for name, attempt in attempts.items():
        sim = plantsim.Simulation.open(PID_SCENARIO, stop_time=0.2)
        refused = []

        def controller(t, outputs):
            assert sim.time == t and len(sim.outputs) == len(outputs)
            with pytest.raises(RuntimeError, match="run by closed_loop"):
                attempt(sim)
            refused.append(t)
            return {"rotor_e_cmd": 5.0}

        result = plantsim.closed_loop(sim, controller, 0.02)
        assert len(refused) == 11, name
        assert result.time[-1] == 0.2 and sim.finished
    # Once the loop has returned, the simulation is the caller's again.
    sim = plantsim.Simulation.open(PID_SCENARIO, stop_time=0.2)
    plantsim.closed_loop(sim, lambda t, outputs: None, 0.02, stop_time=0.1)
    with pytest.raises(ValueError, match="finished"):
        sim.advance_to(0.15)


def test_closed_loop_on_a_finished_simulation_is_refused():
    sim = plantsim.Simulation.open(PID_SCENARIO, stop_time=0.1)
    sim.finish()
    with pytest.raises(ValueError, match="has finished"):
        plantsim.closed_loop(sim, lambda t, outputs: None, 0.02)


def test_the_loop_keeps_no_reference_to_the_controller():
    controller = example_pid()
    before = sys.getrefcount(controller)
    plantsim.closed_loop(plantsim.Simulation.open(PID_SCENARIO, stop_time=1.0), controller, 0.02)
    assert sys.getrefcount(controller) == before
