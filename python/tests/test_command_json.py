"""The command's --json output read back: the names, values and reports of plantsim.info and plantsim.linearize."""
import json
import pathlib
import shutil
import subprocess
import tomllib

import numpy as np
import pytest

import plantsim
from conftest import BLOCK_DESCRIPTIONS, REPO, same_bits


def command_json(command, *arguments):
    ran = subprocess.run([command, *arguments, "--json"], capture_output=True, text=True)
    assert ran.returncode == 0, ran.stderr
    return json.loads(ran.stdout)


def as_lists(value):
    """Python's info with its tuples as JSON's arrays."""
    if isinstance(value, (list, tuple)):
        return [as_lists(v) for v in value]
    if isinstance(value, dict):
        return {k: as_lists(v) for k, v in value.items()}
    return value


@pytest.mark.parametrize("block", sorted(BLOCK_DESCRIPTIONS))
def test_info_json_is_the_packages_info_with_the_descriptions_ranges_scales_and_dead_zones(command, block):
    info = command_json(command, "info", block)
    package = as_lists(plantsim.info(block))
    # The package carries its own copy of each block: the same module and description, in its own folder.
    for key in ("module", "description"):
        assert pathlib.Path(info.pop(key)).name == pathlib.Path(package.pop(key)).name
    assert info == package
    with open(BLOCK_DESCRIPTIONS[block], "rb") as file:
        listed = tomllib.load(file)
    assert [i["range"] for i in package["inputs"]] == [i.get("range") for i in listed["inputs"]]
    assert [s["scale"] for s in package["states"]] == [s.get("scale", 1.0) for s in listed["states"]]
    assert package["dead_zones"] == [dict(element=0, **z) for z in listed.get("dead_zones", [])]
    assert package["description_mismatch"] is None


def test_a_description_that_miscounts_the_registration_is_shown_by_neither(command, tmp_path):
    module = pathlib.Path(plantsim.info("TAVIRON")["module"])
    shutil.copy(module, tmp_path)
    text = module.with_suffix(".toml").read_text(encoding="utf-8")
    (tmp_path / "TAVIRON.toml").write_text(text.replace('name = "rotor_a_cmd"', 'name = "rotor_a_cmd"\nwidth = 2'),
                                           encoding="utf-8")
    copy = tmp_path / module.name
    package = as_lists(plantsim.info(copy))
    assert command_json(command, "info", str(copy)) == package
    assert package["description"] == str(tmp_path / "TAVIRON.toml")
    assert package["description_mismatch"].endswith(
        "lists 2 elements of input 'rotor_a_cmd', but the block registers 1")
    # Nothing of the description is put on the registration's items.
    assert package["summary"] is None and package["dead_zones"] == []
    assert all("name" not in item for kind in ("parameters", "inputs", "outputs", "states") for item in package[kind])
    assert [port["range"] for port in package["inputs"]] == [None, None]
    assert all("scale" not in state for state in package["states"])


# Each point as the command names it and as the package reaches it.
POINTS = {
    "PID at 10 s, outer slope": ("examples/twin_rotor_pid_elevation.toml", ["--at", "10", "--outer-slope"],
                                 dict(at=10.0, outer_slope=True)),
    "past the stop, on the edges": ("examples/twin_rotor_open_loop.toml",
                                    ["--state", "phi_e=60", "--input", "rotor_a_cmd=1.2", "--input", "rotor_e_cmd=9.5"],
                                    dict(states={"phi_e": 60.0}, inputs={"rotor_a_cmd": 1.2, "rotor_e_cmd": 9.5})),
    "pendulum between its delay's hits": ("examples/arm_pendulum_square_wave.toml", ["--at", "2.05"], dict(at=2.05)),
}


@pytest.mark.parametrize("case", sorted(POINTS))
def test_linearize_json_holds_the_packages_model_bit_for_bit_with_every_name(command, case):
    scenario, options, point = POINTS[case]
    model = command_json(command, "linearize", str(REPO / scenario), *options)
    sim = plantsim.Simulation.open(REPO / scenario)
    at = point.pop("at", None)
    if at is not None:
        sim.advance_to(at)
    expected = plantsim.linearize(sim, **point)

    names = {kind: [s["name"] for s in model[kind]] for kind in ("states", "inputs", "outputs")}
    assert names == {"states": list(expected.state_names), "inputs": list(expected.input_names),
                     "outputs": list(expected.output_names)}
    for matrix, rows, columns in [("A", "states", "states"), ("B", "states", "inputs"),
                                  ("C", "outputs", "states"), ("D", "outputs", "inputs")]:
        assert model[matrix]["rows"] == names[rows] and model[matrix]["columns"] == names[columns]
        assert same_bits(np.array(model[matrix]["values"]), getattr(expected, matrix)), matrix
    assert model["time"] == expected.point.time
    for key, values in [("states", expected.point.states), ("inputs", expected.point.inputs),
                        ("derivatives", expected.derivatives), ("outputs", expected.outputs)]:
        assert same_bits(np.array(model["point"][key]), values), key
    assert same_bits(np.array(model["state_steps"]), expected.state_steps)
    assert [(h["state"], h["reason"]) for h in model["held"]] == [(h["state"], h["reason"]) for h in expected.held]
    assert model["clamped"] == expected.clamped
    assert model["dead_zones"] == expected.dead_zones
    # Each kink names the entry of its matrix; its row reads as Python's.
    for kink, theirs in zip(model["kinks"], expected.kinks, strict=True):
        derivative = kink["matrix"] in "AB"
        assert theirs["row"] == ("derivative of " if derivative else "output ") + kink["row"]
        assert (kink["column"], kink["forward"], kink["backward"], kink["jump"]) == (
            theirs["variable"], theirs["forward"], theirs["backward"], theirs["jump"])
    if case == "past the stop, on the edges":
        assert [(k["matrix"], k["column"], k["jump"]) for k in model["kinks"]] == [
            ("B", "rotor_e_cmd", False), ("B", "rotor_a_cmd", True)]
        assert model["clamped"] == [{"state": "phi_e", "given": 60.0, "value": 0.7853981633974483}]
    if case.startswith("pendulum"):
        # The delay's memory, held at its value between hits.
        assert [d["name"] for d in model["discrete_states"]] == ["DWORK0"]
        assert len(model["discrete_states"][0]["values"]) == 1


def test_a_failed_request_prints_no_json_and_says_why_on_standard_error(command):
    ran = subprocess.run([command, "linearize", str(REPO / "examples/twin_rotor_open_loop.toml"), "--state",
                          "phi_x=1", "--json"], capture_output=True, text=True)
    assert ran.returncode == 2 and ran.stdout == "" and "no state 'phi_x'" in ran.stderr
