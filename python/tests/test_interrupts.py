"""Ctrl-C stops a long run at its next major step; the rows simulated so far stay."""
import contextlib
import signal

import pytest

import plantsim
from conftest import PID_SCENARIO, REPO

# Ten simulated hours: many seconds of wall time, so the interrupt lands mid-run.
LONG = {"stop_time": 36000.0}
TR3600 = REPO / "bench" / "scenarios" / "TR3600.toml"


@contextlib.contextmanager
def interrupted_after(seconds):
    """A KeyboardInterrupt raised by Python's own SIGINT handler, as at Ctrl-C, `seconds` from now."""
    previous = signal.signal(signal.SIGALRM, signal.default_int_handler)
    signal.setitimer(signal.ITIMER_REAL, seconds)
    try:
        yield
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)


@pytest.mark.parametrize("advance", [
    lambda sim: sim.advance_to(sim.stop_time),
    lambda sim: sim.finish(),
    lambda sim: plantsim.closed_loop(sim, lambda t, outputs: None, 0.02),
], ids=["advance_to", "finish", "closed_loop"])
def test_an_interrupt_ends_the_run_where_it_is_and_keeps_its_rows(advance):
    sim = plantsim.Simulation.open(TR3600, **LONG)
    with interrupted_after(0.2), pytest.raises(KeyboardInterrupt):
        advance(sim)
    assert 0.0 < sim.time < LONG["stop_time"]
    # Interrupted in the engine the run has ended at its last step; in the
    # controller it is paused at that hit, its row not yet recorded.
    result = sim.result()
    assert result.time[-1] == sim.time if sim.finished else result.time[-1] < sim.time
    # The interrupt is spent: the next run goes to its end.
    assert plantsim.run(PID_SCENARIO, stop_time=1.0).time[-1] == 1.0


def test_an_interrupted_run_raises_with_its_rows_so_far():
    with interrupted_after(0.2), pytest.raises(KeyboardInterrupt) as raised:
        plantsim.run(TR3600, **LONG)
    rows = raised.value.result
    assert 0 < len(rows) and 0.0 < rows.time[-1] < LONG["stop_time"]
    assert plantsim.run(PID_SCENARIO, stop_time=1.0).time[-1] == 1.0


@pytest.mark.parametrize("drive", [
    lambda sim: sim.set_input("rotor_e_cmd", 1.0),
    lambda sim: sim.advance_to(sim.stop_time),
    lambda sim: plantsim.linearize(sim),
], ids=["set_input", "advance_to", "linearize"])
def test_a_signal_handler_cannot_drive_the_simulation_mid_step(drive):
    sim = plantsim.Simulation.open(TR3600, **LONG)

    def handler(signum, frame):
        drive(sim)

    previous = signal.signal(signal.SIGALRM, handler)
    signal.setitimer(signal.ITIMER_REAL, 0.1)
    try:
        with pytest.raises(RuntimeError, match="the simulation is advancing"):
            sim.advance_to(sim.stop_time)
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
    # The handler's error stopped the run like an interrupt.
    assert sim.finished and sim.time < LONG["stop_time"]
