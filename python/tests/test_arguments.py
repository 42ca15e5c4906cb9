"""Arguments of the wrong type or shape: a TypeError or ValueError that names the argument, never pybind11's text."""
import numpy as np
import pytest

import plantsim
from conftest import PID_SCENARIO


def controller(t, outputs):
    return None


CASES = [
    # Simulation's methods; a bool is no number.
    (lambda s: s.set_input("rotor_e_cmd", True), TypeError, "^value must be a real number, not bool$"),
    (lambda s: s.set_input("rotor_e_cmd", 1 + 2j), TypeError, "^value must be a real number, not complex$"),
    (lambda s: s.set_input("rotor_e_cmd", np.array([1.0, 2.0])), TypeError, "^value must be a real number"),
    (lambda s: s.set_input(3, 1.0), TypeError, "^name must be a str, not int$"),
    (lambda s: s.set_input("\ud800", 1.0), TypeError, "^name must be a str that UTF-8 can encode"),
    (lambda s: s.advance_to(True), TypeError, "^t must be a real number, not bool$"),
    (lambda s: s.advance_to("1"), TypeError, "^t must be a real number, not str$"),
    (lambda s: s.advance_to(2 ** 1100), ValueError, "^t: .* is too large for a double$"),
    (lambda s: s.output(b"phi_e_deg"), TypeError, "^name must be a str, not bytes$"),
    (lambda s: s.state(None), TypeError, "^name must be a str, not NoneType$"),
    (lambda s: s.set_inputs({"rotor_e_cmd": "x"}), TypeError, "^input 'rotor_e_cmd' must be a real number, not str$"),
    # closed_loop and sample_instant.
    (lambda s: plantsim.closed_loop(s, controller, "0.1"), TypeError, "^period must be a real number, not str$"),
    (lambda s: plantsim.closed_loop(s, controller, 0.1, "1"), TypeError, "^stop_time must be a real number"),
    (lambda s: plantsim.closed_loop(s, controller, 0.1, offset=None), TypeError, "^offset must be a real number"),
    (lambda s: plantsim.closed_loop(s, controller, 0.1, computation_delay=1), TypeError,
     "^computation_delay must be True or False, not int$"),
    (lambda s: plantsim.sample_instant(0.1, 1.5), TypeError, "^k must be a whole number \\(int\\), not float$"),
    (lambda s: plantsim.sample_instant(0.1, True), TypeError, "^k must be a whole number"),
    (lambda s: plantsim.sample_instant(0.1, 2 ** 70), ValueError, "^k must be from -9007199254740992 to"),
    (lambda s: plantsim.sample_instant(None, 1), TypeError, "^period must be a real number"),
    # linearize and trim: points, scales, dead zones, ranges, settings.
    (lambda s: plantsim.linearize(s, states={"phi_e": "x"}), TypeError, "^states\\['phi_e'\\] must be a real number"),
    (lambda s: plantsim.linearize(s, states={1: 0.0}), TypeError, "^states' names must be a str, not int$"),
    (lambda s: plantsim.linearize(s, states=np.zeros((2, 4))), ValueError, "not an array of shape \\(2, 4\\)$"),
    (lambda s: plantsim.linearize(s, states="abc"), TypeError, "^states must be a dict of state names and numbers"),
    (lambda s: plantsim.linearize(s, inputs=[[1.0], [2.0]]), ValueError, "^inputs must be .* shape \\(2, 1\\)$"),
    (lambda s: plantsim.linearize(s, state_scales={"phi_e": None}), TypeError, "^state_scales\\['phi_e'\\] must be"),
    (lambda s: plantsim.linearize(s, outer_slope="yes"), TypeError, "^outer_slope must be True or False, not str$"),
    (lambda s: plantsim.linearize(s, dead_zones=5), TypeError, "^dead_zones must be a list of dicts, not int$"),
    (lambda s: plantsim.linearize(s, dead_zones=[5]), TypeError, "^dead_zones must be a list of dicts, not of int$"),
    (lambda s: plantsim.linearize(s, dead_zones=[{"dwork": 1.5}]), TypeError, "^dead_zones' dwork must be a whole"),
    (lambda s: plantsim.linearize(s, dead_zones=[{"dwork": 2 ** 40}]), ValueError, "^dead_zones' dwork must be from 0"),
    (lambda s: plantsim.linearize(s, dead_zones=[{"dwork": 7, "element": "0"}]), TypeError, "^dead_zones' element"),
    (lambda s: plantsim.linearize(s, dead_zones=[{"dwork": 7, "inside": float("nan")}]), TypeError,
     "^dead_zones' inside must be a whole number"),
    (lambda s: plantsim.linearize(s, dead_zones=[{"dwork": 7, "name": 3}]), TypeError, "^dead_zones' name must be a str"),
    (lambda s: plantsim.trim(s, free_states=5), TypeError, "^free_states must be a list of names, not int$"),
    (lambda s: plantsim.trim(s, free_states=[1]), TypeError, "^free_states' names must be a str, not int$"),
    (lambda s: plantsim.trim(s, state_ranges=[1]), TypeError, "^state_ranges must be a dict of state names"),
    (lambda s: plantsim.trim(s, state_ranges={"phi_e": 1}), TypeError,
     "^state_ranges\\['phi_e'\\] must be a pair \\(lower, upper\\), not int$"),
    (lambda s: plantsim.trim(s, input_ranges={"rotor_e_cmd": ("a", 1)}), TypeError,
     "^input_ranges\\['rotor_e_cmd'\\]'s lower bound must be a real number, not str$"),
    (lambda s: plantsim.trim(s, tolerance="tight"), TypeError, "^tolerance must be a real number, not str$"),
    (lambda s: plantsim.trim(s, max_iterations=1.5), TypeError, "^max_iterations must be a whole number"),
    (lambda s: plantsim.trim(s, max_iterations=0), ValueError, "^max_iterations must be from 1 to"),
    # Making simulations and runs: scenarios, blocks, folders, settings, texts no UTF-8 can carry.
    (lambda s: plantsim.Simulation("TAVIRON", [1, 2]), TypeError, "^parameters must be a dict of parameter names"),
    (lambda s: plantsim.Simulation("TAVIRON", {1: 2}), TypeError, "^parameters' names must be a str, not int$"),
    (lambda s: plantsim.Simulation("TAVIRON", inputs=[1]), TypeError, "^inputs must be a dict of input names"),
    (lambda s: plantsim.run(5), TypeError, "^scenario must be a path \\(str, bytes or os.PathLike\\), not int$"),
    (lambda s: plantsim.Simulation.open(None), TypeError, "^scenario must be a path"),
    (lambda s: plantsim.run(PID_SCENARIO, block_path=5), TypeError, "^block_path must be a folder or a list"),
    (lambda s: plantsim.run(PID_SCENARIO, block_path=[5]), TypeError, "^block_path's folders must be a path"),
    (lambda s: plantsim.info(5), TypeError, "^block must be a path"),
    (lambda s: plantsim.info("\ud800"), TypeError, "^block must be a str that UTF-8 can encode"),
    (lambda s: plantsim.run(PID_SCENARIO, title="\ud800"), TypeError, "^key 'title' must be a str that UTF-8"),
    (lambda s: plantsim.run(PID_SCENARIO, **{"title\ud800": 1}), TypeError, "^a keyword argument's name must be"),
    (lambda s: plantsim.run(PID_SCENARIO, inputs={"\ud800": 1}), TypeError, "^key 'inputs': a table key must be"),
]


@pytest.mark.parametrize("call, error, message", CASES)
def test_a_wrong_argument_is_named_in_the_error(call, error, message):
    sim = plantsim.Simulation.open(PID_SCENARIO, stop_time=1.0)
    with pytest.raises(error, match=message) as raised:
        call(sim)
    assert "Unable to cast" not in str(raised.value) and "incompatible" not in str(raised.value)
    assert not sim.finished and sim.time == 0.0


@pytest.mark.parametrize("call, shown", [
    (lambda: plantsim.Simulation.open(PID_SCENARIO).output("phi\x00e_deg"), "no output 'phi\\x00e_deg'"),
    (lambda: plantsim.Simulation.open(PID_SCENARIO).set_input("rotor\x00e_cmd", 1.0), "no input 'rotor\\x00e_cmd'"),
    (lambda: plantsim.run(PID_SCENARIO, stop_time=0.1)["time\x00x"], "no signal 'time\\x00x'"),
    (lambda: plantsim.linearize(plantsim.Simulation.open(PID_SCENARIO), dead_zones=[{"dwork": "a\x00b"}]),
     "the block registers no DWork 'a\\x00b'"),
])
def test_a_name_with_a_nul_is_shown_escaped_in_a_key_error(call, shown):
    with pytest.raises(KeyError) as raised:
        call()
    assert raised.value.args[0].startswith(shown)
