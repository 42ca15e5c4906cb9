"""trim and linearize of the twin rotor at rest at 10 degrees, its azimuth locked."""
import math

import numpy as np
import pytest

import plantsim
from conftest import PID_SCENARIO, same_bits

AT_TEN_DEGREES = {"phi_e": math.radians(10.0), "phi_a": 0.0, "phi_e_rate": 0.0, "phi_a_rate": 0.0}
NEVER_RESTING = ("rotor_a_angle", "rotor_e_angle")


def command_for_thrust(thrust):
    """The elevation command whose rotor at rest gives the thrust torque: 6e-7 w^2 + 4e-4 w, w = 75 * command."""
    omega = (-0.0004 + math.sqrt(0.0004 ** 2 + 4.0 * 6e-07 * thrust)) / (2.0 * 6e-07)
    return omega * 6.666666666666667 / 500.0


@pytest.fixture
def rig():
    return plantsim.Simulation("TAVIRON", {"Block_A": 1.0})


def trim_at_ten_degrees(rig, request, command_range=None):
    """The command's range is the description's, [0, 9.5], unless given."""
    return plantsim.trim(rig, states=AT_TEN_DEGREES, inputs={"rotor_e_cmd": request, "rotor_a_cmd": 0.0},
                         free_states=["rotor_e_lag", "rotor_a_lag"], free_inputs=["rotor_e_cmd"],
                         input_ranges=command_range and {"rotor_e_cmd": command_range},
                         resting=[name for name in rig.state_names if name not in NEVER_RESTING])


@pytest.mark.parametrize("request_, inside", [(6.0, True), (3.0, False), (9.0, False)])
def test_trim_finds_the_band_of_commands_that_hold_the_rig_inside_its_dead_zone(rig, request_, inside):
    # Gravity is a bias torque of 0.2943; the zone passes nothing from 0.03 below to 0.05 above it.
    lower, upper = command_for_thrust(0.2943 - 0.03), command_for_thrust(0.2943 + 0.05)
    trimmed = trim_at_ten_degrees(rig, request_)
    [band] = trimmed.bands
    assert band["input"] == "rotor_e_cmd" and band["request_inside"] == inside
    assert band["lower"] == pytest.approx(lower, abs=1e-6) and band["upper"] == pytest.approx(upper, abs=1e-6)
    expected = request_ if inside else (lower if request_ < lower else upper)
    assert trimmed.point.inputs[0] == pytest.approx(expected, abs=1e-6)
    assert trimmed.point.states[0] == math.radians(10.0)
    assert trimmed.residual <= 1e-10


def test_no_equilibrium_within_the_range_raises_trim_error_with_the_closest_point(rig):
    with pytest.raises(plantsim.TrimError, match="no equilibrium within the ranges: the derivative of phi_e_rate") as raised:
        trim_at_ten_degrees(rig, 3.0, command_range=(0.0, 4.0))
    assert isinstance(raised.value, plantsim.SimulationError)
    closest = raised.value.closest
    assert 0.0 <= closest.point.inputs[0] <= 4.0 and closest.residual > 1e-6


def test_linearize_inside_the_dead_zone_and_on_its_outer_slope(rig):
    trimmed = trim_at_ten_degrees(rig, 6.0)
    # The dead zones are those of the description file.
    point = dict(states=trimmed.point.states, inputs=trimmed.point.inputs)
    exact = plantsim.linearize(rig, **point)
    outer = plantsim.linearize(rig, outer_slope=True, **point)
    assert [z["name"] for z in exact.dead_zones] == ["torque_a", "torque_e"]
    names = rig.state_names
    rate, lag = names.index("phi_e_rate"), names.index("rotor_e_lag")
    assert exact.A.shape == (8, 8) and exact.B.shape == (8, 2) and exact.C.shape == (4, 8) and exact.D.shape == (4, 2)
    assert [z["inside"] for z in exact.dead_zones] == [True, True]
    assert [z["outer_slope"] for z in exact.dead_zones] == [False, False]
    assert [z["outer_slope"] for z in outer.dead_zones] == [True, True]
    # Inside the zone the rotor does not reach the acceleration; on the outer slope its thrust does.
    assert exact.A[rate, lag] == 0.0
    omega = 500.0 * trimmed.point.states[lag]
    assert outer.A[rate, lag] == pytest.approx(1.7999999999999998 * 500.0 * (0.0004 + 2.0 * 6e-07 * omega), rel=1e-7)
    assert outer.A[lag, lag] == exact.A[lag, lag] == pytest.approx(-6.666666666666667, rel=1e-7)
    assert outer.B[lag, 0] == pytest.approx(1.0, rel=1e-7)
    # The point by name or in order is the same point.
    by_name = plantsim.linearize(rig, states=dict(zip(names, trimmed.point.states)),
                                 inputs={"rotor_e_cmd": trimmed.point.inputs[0]})
    assert same_bits(by_name.A, exact.A) and same_bits(by_name.B, exact.B)
    # Dead zones given in place of the description's, their DWork by name or index.
    only_elevation = plantsim.linearize(rig, outer_slope=True, dead_zones=[{"name": "e", "dwork": "DWORK10"}], **point)
    assert [z["name"] for z in only_elevation.dead_zones] == ["e"]
    assert only_elevation.A[rate, lag] == outer.A[rate, lag]
    by_index = plantsim.linearize(rig, outer_slope=True, dead_zones=[{"name": "e", "dwork": 10}], **point)
    assert same_bits(by_index.A, only_elevation.A)


def test_a_simulation_goes_on_after_linearize_and_trim_as_if_nothing_had_been_evaluated():
    sim = plantsim.Simulation.open(PID_SCENARIO)
    sim.advance_to(1.0)
    plantsim.linearize(sim, outer_slope=True)
    trim_at_ten_degrees(sim, 6.0)
    assert same_bits(sim.finish().log, plantsim.run(PID_SCENARIO).log)


@pytest.mark.parametrize("arguments, error, message", [
    (dict(states=[0.0, 1.0]), ValueError, "2 state values given, the block has 8"),
    (dict(states={"phi_x": 0.0}), KeyError, "no state 'phi_x'"),
    (dict(inputs={"rotor_x_cmd": 0.0}), KeyError, "no input 'rotor_x_cmd'"),
    (dict(dead_zones=[{"name": "torque_e"}]), KeyError, "a dead zone needs 'dwork'"),
    (dict(dead_zones=[{"name": "torque_e", "dwork": 99}]), plantsim.SimulationError, "names DWork 99"),
    (dict(dead_zones=[{"name": "torque_e", "dwork": "DWORK99"}]), KeyError, "registers no DWork 'DWORK99'"),
    (dict(state_scales={"phi_e": -1.0}), plantsim.SimulationError, "must be positive and finite, not -1"),
])
def test_linearize_refuses_a_malformed_point_or_option(rig, arguments, error, message):
    with pytest.raises(error, match=message):
        plantsim.linearize(rig, **arguments)


def test_trim_refuses_a_malformed_request(rig):
    with pytest.raises(plantsim.SimulationError):
        trim_at_ten_degrees(rig, 6.0, command_range=(3.0, 2.0))
    with pytest.raises(TypeError, match="a list of names, not one string"):
        plantsim.trim(rig, free_states="rotor_e_lag")
    with pytest.raises(KeyError, match="no state 'phi_x'"):
        plantsim.trim(rig, resting=["phi_x"])


def test_the_linear_model_names_its_rows_and_columns_with_units_and_converts_to_scipy(rig):
    trimmed = trim_at_ten_degrees(rig, 6.0)
    lin = plantsim.linearize(rig, states=trimmed.point.states, inputs=trimmed.point.inputs, outer_slope=True)
    assert isinstance(lin, plantsim.LinearModel)
    for kind in ("state", "input", "output"):
        assert getattr(lin, kind + "_names") == getattr(rig, kind + "_names")
        assert getattr(lin, kind + "_units") == getattr(rig, kind + "_units")
    system = lin.to_statespace()
    arrays = lin.arrays()
    for ours, theirs, copy in zip((lin.A, lin.B, lin.C, lin.D), (system.A, system.B, system.C, system.D), arrays):
        assert same_bits(theirs, ours) and same_bits(copy, ours) and not np.shares_memory(copy, ours)
    text = repr(lin)
    assert text.startswith("<plantsim.LinearModel at t = 0: 8 states, 2 inputs, 4 outputs\n")
    assert " inputs: rotor_e_cmd (-), rotor_a_cmd (-)\n" in text
    assert "dead zones: torque_a inside (outer slope), torque_e inside (outer slope)" in text


def test_a_linear_model_of_the_callers_own_matrices_is_checked_against_its_names():
    names = dict(state_names=["x1", "x2"], input_names=["u"], output_names=["y"], state_units=["m", "m/s"],
                 input_units=["N"], output_units=["m"])
    model = plantsim.LinearModel([[0, 1], [-1, -0.5]], [[0], [1]], [[1, 0]], [[0]], **names)
    assert model.to_statespace().A.shape == (2, 2)
    with pytest.raises(ValueError, match="B must be 2 x 1 for 2 states, 1 inputs and 1 outputs, not \\(1, 2\\)"):
        plantsim.LinearModel([[0, 1], [-1, -0.5]], [[0, 1]], [[1, 0]], [[0]], **names)
    with pytest.raises(ValueError, match="1 state units given for 2 states"):
        plantsim.LinearModel(model.A, model.B, model.C, model.D, **{**names, "state_units": ["m"]})
