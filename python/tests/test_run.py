"""plantsim.run and plantsim.info: the log as arrays with the description's names and units."""
import gc
import math
import sys
import tomllib
import warnings
import weakref

import numpy as np
import pytest

import plantsim
from conftest import BLOCK_DESCRIPTIONS, PID_SCENARIO, same_bits


def description(block):
    with open(BLOCK_DESCRIPTIONS[block], "rb") as file:
        return tomllib.load(file)


@pytest.mark.parametrize("block", sorted(BLOCK_DESCRIPTIONS))
def test_info_names_what_the_block_registers_with_its_descriptions_units(block):
    listed = description(block)
    info = plantsim.info(block)
    assert info["block"] == block
    for kind in ("inputs", "outputs", "states"):
        assert [(e["name"], e["unit"]) for e in info[kind]] == [(e["name"], e["unit"]) for e in listed[kind]]
    assert [(p["name"], p["default"]) for p in info["parameters"]] == [
        (p["name"], p["default"]) for p in listed["parameters"]]
    assert all(port["width"] == 1 and port["data_type"] == "double" for port in info["inputs"] + info["outputs"])
    # The module by its path: the same registration.
    assert plantsim.info(info["module"]) == info


def test_run_returns_time_outputs_inputs_and_states_with_their_names_and_units():
    listed = description("TAVIRON")
    result = plantsim.run(PID_SCENARIO, stop_time=5.0)
    assert result.output_names == tuple(o["name"] for o in listed["outputs"])
    assert result.output_units == tuple(o["unit"] for o in listed["outputs"])
    assert result.input_names == tuple(i["name"] for i in listed["inputs"])
    assert result.input_units == tuple(i["unit"] for i in listed["inputs"])
    assert result.state_names == tuple(s["name"] for s in listed["states"])
    assert result.state_units == tuple(s["unit"] for s in listed["states"])
    rows = len(result)
    assert result.time.shape == (rows,)
    assert result.outputs.shape == (rows, 4) and result.inputs.shape == (rows, 2) and result.states.shape == (rows, 8)
    assert result.time[0] == 0.0 and result.time[-1] == 5.0 and np.all(np.diff(result.time) > 0)
    assert result.statistics["major_steps"] == rows
    # Columns by name; the elevation output is the elevation state in degrees, the rig held at the lower stop first.
    assert same_bits(result["phi_e_deg"], result.outputs[:, 0])
    assert same_bits(result["phi_e"], result.states[:, 0])
    assert same_bits(result["rotor_a_cmd"], result.inputs[:, 1])
    # The PID's command as the block read it: its initial 0 until its first command takes effect at 20 ms.
    assert np.all(result["rotor_e_cmd"][result.time < 0.02] == 0.0)
    assert np.all((result["rotor_e_cmd"] >= 0.0) & (result["rotor_e_cmd"] <= 9.5))
    assert np.allclose(result["phi_e_deg"], np.degrees(result["phi_e"]), rtol=1e-12, atol=1e-12)
    assert result["phi_e_deg"][0] == -45.0
    with pytest.raises(KeyError, match="no signal .phi_x. \\(time, phi_e_deg"):
        result["phi_x"]


def test_output_interval_and_signals_shape_the_result_without_changing_the_steps():
    every = plantsim.run(PID_SCENARIO, stop_time=5.0)
    grid = plantsim.run(PID_SCENARIO, stop_time=5.0, output={"interval": 0.3, "signals": ["phi_e", "rotor_e_speed"]})
    assert grid.statistics == every.statistics
    assert np.array_equal(grid.time, np.append(0.3 * np.arange(17), 5.0))  # the stop time off the grid, last
    assert grid.output_names == ("rotor_e_speed",) and grid.state_names == ("phi_e",)
    assert "phi_e_deg" not in grid and "phi_e" in grid
    # The start and the stop time are major steps: their rows are those of the run without the grid.
    for row in (0, -1):
        assert same_bits(grid["phi_e"][row], every["phi_e"][row])
    with pytest.raises(plantsim.ScenarioError, match="unknown signal 'phi_x' \\(the block's are 'phi_e_deg'"):
        plantsim.run(PID_SCENARIO, **{"output.signals": ["phi_x"]})


def test_the_arrays_are_views_of_one_log_buffer_that_outlives_the_result():
    result = plantsim.run(PID_SCENARIO, stop_time=2.0)
    log = result.log
    assert not log.flags.owndata and type(log.base).__name__ == "PyCapsule"
    for view in (result.time, result.outputs, result.inputs, result.states, result["rotor_e_speed"]):
        assert view.base is log and np.shares_memory(view, log)
    before = sys.getrefcount(log)
    for _ in range(100):
        result.outputs, result.states, result["phi_e"]
    assert sys.getrefcount(log) == before

    copy = result.outputs.copy()
    outputs = result.outputs
    whole = weakref.ref(log)
    del result, log
    gc.collect()
    assert same_bits(outputs, copy)
    # The last view gone, the log and its buffer go too.
    del outputs, view
    gc.collect()
    assert whole() is None


def starts_at(elevation_deg):
    return lambda r: math.isclose(r["phi_e_deg"][0], elevation_deg, rel_tol=1e-15)


@pytest.mark.parametrize("overrides, check", [
    ({"stop_time": 3}, lambda r: r.time[-1] == 3.0),
    ({"parameters.phi_e_init": -30}, starts_at(-30.0)),
    # A NumPy array is a parameter of its class and size: a 1x1 double is the scalar.
    ({"parameters.phi_e_init": np.array([[-30.0]])}, starts_at(-30.0)),
    ({"parameters.phi_e_init": np.float64(-30.0)}, starts_at(-30.0)),
    ({"parameters": {"phi_e_init": -30.0, "Block_A": 1.0}}, starts_at(-30.0)),
    ({"inputs.rotor_e_cmd": {"type": "constant", "value": 0.0}}, lambda r: np.all(r["phi_e_deg"] == -45.0)),
    ({"solver.method": "ode23", "solver.rel_tol": 1e-5}, lambda r: len(r) > 0),
])
def test_overrides_set_dotted_keys_as_the_commands_set_does(overrides, check):
    assert check(plantsim.run(PID_SCENARIO, **overrides))


def test_a_dict_merges_into_the_files_table_as_its_dotted_keys_would():
    # The file's solver table sets max_step = 0.01: a dict of the method alone keeps it.
    scenario = PID_SCENARIO.parent / "twin_rotor_open_loop.toml"
    merged = plantsim.run(scenario, solver={"method": "ode23"})
    dotted = plantsim.run(scenario, **{"solver.method": "ode23"})
    assert len(merged) > 2000 and same_bits(merged.outputs, dotted.outputs)


def test_a_non_finite_parameter_is_warned_about_before_the_run():
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(RuntimeWarning, match="parameter 'phi_a_init' is Inf"):
            plantsim.run(PID_SCENARIO, **{"parameters.phi_a_init": math.inf})


def test_the_arrays_are_read_only():
    result = plantsim.run(PID_SCENARIO, stop_time=1.0)
    for array in (result.log, result.time, result.outputs, result.inputs, result.states, result["phi_e"]):
        assert not array.flags.writeable
        with pytest.raises(ValueError, match="read-only"):
            array[0] = 1.0
    # Before the run ends the rows are a copy, read-only alike.
    sim = plantsim.Simulation.open(PID_SCENARIO)
    with pytest.raises(ValueError, match="read-only"):
        sim.result().outputs[0, 0] = 1.0


def test_names_in_a_result_and_its_text_and_html():
    result = plantsim.run(PID_SCENARIO, stop_time=1.0)
    assert all(name in result for name in ("time", "phi_e_deg", "rotor_a_speed", "rotor_e_cmd", "phi_e", "phi_a_rate"))
    assert not any(name in result for name in ("phi_x", "", 0, None))
    text = repr(result)
    assert text.startswith(f"<plantsim.Result: {len(result)} rows, t = 0 ... 1 s\n")
    assert " outputs: phi_e_deg (deg), phi_a_deg (deg), rotor_e_speed (rad/s), rotor_a_speed (rad/s)\n" in text
    assert " inputs: rotor_e_cmd (-), rotor_a_cmd (-)\n" in text
    assert f"major_steps {len(result)}" in text and text.endswith(">")
    page = result._repr_html_()
    assert page.startswith("<table>") and page.endswith("</table>")
    # A row per signal: its unit, first, last, least and greatest values.
    names = result.output_names + result.input_names + result.state_names
    units = result.output_units + result.input_units + result.state_units
    for name, unit in zip(names, units):
        column = result[name]
        cells = [f"{v:.6g}" for v in (column[0], column[-1], column.min(), column.max())]
        assert f"<tr><th>{name}</th><td>{unit}</td>" + "".join(f"<td>{c}</td>" for c in cells) + "</tr>" in page


def test_to_pandas_is_a_copy_of_the_log_indexed_by_time():
    pandas = pytest.importorskip("pandas")
    result = plantsim.run(PID_SCENARIO, stop_time=1.0)
    frame = result.to_pandas()
    assert isinstance(frame, pandas.DataFrame)
    assert frame.index.name == "time" and same_bits(frame.index.to_numpy(), result.time)
    assert list(frame.columns) == [*result.output_names, *result.input_names, *result.state_names]
    assert same_bits(frame.to_numpy(), result.log[:, 1:])
    assert frame.attrs["units"]["time"] == "s" and frame.attrs["units"]["phi_e_deg"] == "deg"
    frame.iloc[0, 0] = 1e9
    assert result["phi_e_deg"][0] == -45.0


def test_to_pandas_without_pandas_names_debians_package(monkeypatch):
    monkeypatch.setitem(sys.modules, "pandas", None)  # what an import finds when pandas is not installed
    with pytest.raises(ImportError, match="Result.to_pandas needs pandas, which Debian's python3-pandas provides"):
        plantsim.run(PID_SCENARIO, stop_time=0.1).to_pandas()
