"""plantsim.Simulation: a run advanced from Python gives the log of the same run made at once."""
import gc
import weakref

import numpy as np
import pytest

import plantsim
from conftest import PID_SCENARIO, same_bits


def test_pausing_at_the_runs_own_sample_hits_changes_nothing():
    whole = plantsim.run(PID_SCENARIO)
    sim = plantsim.Simulation.open(PID_SCENARIO)
    seen = {}
    for k in range(7, 1000, 7):  # every seventh hit of the PID's 20 ms
        t = plantsim.sample_instant(0.02, k)
        sim.advance_to(t)
        assert sim.time == t
        seen[t] = (sim.outputs, sim.states)
    result = sim.finish()
    assert same_bits(result.log, whole.log)
    assert result.statistics == whole.statistics
    # What a pause shows is the row the run records there.
    rows = {t: i for i, t in enumerate(result.time)}
    for t, (outputs, states) in seen.items():
        assert same_bits(outputs, result.outputs[rows[t]]) and same_bits(states, result.states[rows[t]])


def test_a_simulation_made_from_settings_is_the_scenario_with_those_values():
    constant = {"type": "constant", "value": 6.5}
    from_file = plantsim.run(PID_SCENARIO, stop_time=3.0, **{"inputs.rotor_e_cmd": constant})
    sim = plantsim.Simulation("TAVIRON", {"Block_A": 1.0, "phi_e_init": -45.0}, inputs={"rotor_e_cmd": 6.5},
                              stop_time=3.0, solver="ode45", max_step=0.01)
    assert same_bits(sim.finish().log, from_file.log)
    with_table = plantsim.Simulation("TAVIRON", {"Block_A": 1.0, "phi_e_init": -45.0},
                                     inputs={"rotor_e_cmd": constant}, stop_time=3.0, max_step=0.01)
    assert same_bits(with_table.finish().log, from_file.log)


def test_restart_is_a_new_run_with_the_same_settings():
    sim = plantsim.Simulation.open(PID_SCENARIO, stop_time=2.0)
    sim.advance_to(1.0)
    sim.set_input("rotor_e_cmd", 0.0)  # the rotor off: the rig falls back
    again = sim.restart()
    assert again.time == 0.0 and not again.finished
    first = sim.finish()
    second = again.finish()
    assert same_bits(second.log, plantsim.run(PID_SCENARIO, stop_time=2.0).log)
    assert not same_bits(first.log, second.log)


def test_set_input_holds_the_value_from_the_pause_on():
    sim = plantsim.Simulation("TAVIRON", {"Block_A": 1.0, "phi_e_init": -45.0}, stop_time=4.0)
    assert sim.input_names == ("rotor_e_cmd", "rotor_a_cmd")
    sim.advance_to(1.0)
    assert sim.output("phi_e_deg") == -45.0  # no thrust yet: resting on the lower stop
    sim.set_inputs({"rotor_e_cmd": 9.5, "rotor_a_cmd": np.float64(0.0)})
    sim.advance_to(4.0)
    assert sim.output("phi_e_deg") > -45.0 and sim.output("rotor_e_speed") > 0.0
    assert sim.state("rotor_e_lag") > 0.0


def test_result_before_the_end_is_a_copy_and_after_it_the_log_itself():
    sim = plantsim.Simulation.open(PID_SCENARIO, stop_time=2.0)
    sim.advance_to(1.0)
    early = sim.result()
    early_log = early.log.copy()
    assert early.time[-1] < 1.0  # the paused step's row is recorded when the run moves on
    final = sim.finish()
    assert final.time[-1] == 2.0
    assert same_bits(early.log, early_log)
    assert len(final) > len(early) and same_bits(final.log[:len(early)], early_log)
    assert sim.result().log is final.log


def test_leaving_the_with_block_ends_the_run_where_it_is_paused():
    with plantsim.Simulation.open(PID_SCENARIO, stop_time=1.0) as sim:
        sim.advance_to(0.5)
    assert sim.finished and sim.result().time[-1] == 0.5
    assert "finished" in repr(sim)


@pytest.mark.parametrize("call, error, message", [
    (lambda s: s.advance_to(0.0), ValueError, "it is not after the paused time 0"),
    (lambda s: s.advance_to(float("nan")), ValueError, "not a time"),
    (lambda s: s.advance_to(21.0), ValueError, "after the stop time 20"),
    (lambda s: s.advance_to(1e-20), ValueError, "within the time resolution"),
    (lambda s: s.set_input("rotor_x_cmd", 1.0), KeyError, "no input 'rotor_x_cmd'"),
    (lambda s: s.set_input("rotor_e_cmd", "high"), TypeError, "value must be a real number, not str"),
    (lambda s: s.set_inputs([("rotor_e_cmd", 1.0)]), TypeError, "a dict of input names and numbers"),
    # A command that is not finite, refused as a scenario's value is, naming the input; none of a dict is set.
    (lambda s: s.set_input("rotor_e_cmd", float("nan")), ValueError,
     "^input 'rotor_e_cmd': expected a finite number, found nan$"),
    (lambda s: s.set_input("rotor_a_cmd", float("inf")), ValueError, "input 'rotor_a_cmd': .* found inf$"),
    (lambda s: s.set_inputs({"rotor_e_cmd": 1.0, "rotor_a_cmd": -np.inf}), ValueError, "'rotor_a_cmd'.* -inf$"),
    (lambda s: s.output("phi_x_deg"), KeyError, "no output 'phi_x_deg'"),
    (lambda s: s.state("phi_x"), KeyError, "no state 'phi_x'"),
])
def test_a_call_the_run_cannot_take_is_refused_and_changes_nothing(call, error, message):
    sim = plantsim.Simulation.open(PID_SCENARIO)
    with pytest.raises(error, match=message):
        call(sim)
    assert not sim.finished and sim.time == 0.0
    assert same_bits(sim.finish().log, plantsim.run(PID_SCENARIO).log)


@pytest.mark.parametrize("call", [
    lambda s: s.advance_to(0.5),
    lambda s: s.set_input("rotor_e_cmd", 1.0),
    lambda s: s.finish(),
    lambda s: s.stop(),
    lambda s: plantsim.linearize(s),
])
def test_nothing_goes_on_after_the_run_has_finished(call):
    sim = plantsim.Simulation.open(PID_SCENARIO, stop_time=1.0)
    rows = len(sim.finish())
    with pytest.raises(ValueError, match="finished"):
        call(sim)
    assert len(sim.result()) == rows


def test_a_simulation_is_freed_with_its_last_reference():
    sim = plantsim.Simulation.open(PID_SCENARIO)
    sim.advance_to(1.0)
    gone = weakref.ref(sim)
    del sim
    gc.collect()
    assert gone() is None
