"""Errors: the command's messages for bad scenarios, the block's own text, the engine's failures."""
import os
import subprocess
import sys

import numpy as np
import pytest

import plantsim
from conftest import PID_SCENARIO, REPO, same_bits

MALFORMED = REPO / "examples" / "malformed_parameter.toml"


# Each override as plantsim.run takes it and as the command's --set gives it.
@pytest.mark.parametrize("overrides, setting", [
    ({"stop_time": -1}, "stop_time=-1"),
    ({"solver.method": "ode99"}, "solver.method=ode99"),
    ({"solver.rel_tol": 2}, "solver.rel_tol=2"),
    ({"parameters.phi_x_init": 1.0}, "parameters.phi_x_init=1.0"),
    ({"inputs.rotor_e_cmd.type": "wave"}, "inputs.rotor_e_cmd.type=wave"),
    ({"inputs.rotor_e_cmd.sample_time": 1e-300}, "inputs.rotor_e_cmd.sample_time=1e-300"),
    ({"stop_time.x": 1}, "stop_time.x=1"),
    ({"nokey": True}, "nokey=true"),
])
def test_a_bad_scenario_raises_the_commands_message(overrides, setting, command):
    ran = subprocess.run([command, "run", PID_SCENARIO, "-o", "/dev/null", "--set", setting],
                         capture_output=True, text=True)
    assert ran.returncode == 2
    with pytest.raises(plantsim.ScenarioError) as raised:
        plantsim.run(PID_SCENARIO, **overrides)
    assert f"plantsim: {raised.value}\n" == ran.stderr
    assert isinstance(raised.value, ValueError)


def test_the_blocks_refusal_raises_its_own_text(command):
    ran = subprocess.run([command, "run", MALFORMED, "-o", "/dev/null"], capture_output=True, text=True)
    assert ran.returncode == 1
    with pytest.raises(plantsim.BlockError) as raised:
        plantsim.run(MALFORMED)
    assert str(raised.value) + "\n" == ran.stderr == "Parameter 'phi_e_init' has to be a double array.\n"


def self_holding_list():
    values = []
    values.append(values)
    return values


@pytest.mark.parametrize("call, error, message", [
    (lambda: plantsim.run(REPO / "no_such_file.toml"), plantsim.ScenarioError, "cannot read"),
    (lambda: plantsim.run(PID_SCENARIO, solver="ode4"), plantsim.ScenarioError, "key 'solver': expected a table"),
    (lambda: plantsim.run(PID_SCENARIO, **{"solver.method": "ode4"}), plantsim.BlockError,
     "cannot be used in a simulation with a solver type of fixed-step"),
    (lambda: plantsim.run(PID_SCENARIO, **{"parameters.phi_e_init": np.array([3], dtype=np.int32)}),
     plantsim.BlockError, "has to be a double array"),
    (lambda: plantsim.run(PID_SCENARIO, **{"parameters.phi_e_init": np.array(["x"])}), TypeError,
     "dtype <U1 is no block parameter"),
    (lambda: plantsim.run(PID_SCENARIO, **{"parameters.phi_e_init": None}), TypeError, "NoneType is no scenario value"),
    (lambda: plantsim.run(PID_SCENARIO, **{"parameters.phi_e_init": 2 ** 70}), ValueError, "does not fit a 64-bit"),
    (lambda: plantsim.run(PID_SCENARIO, **{"parameters.phi_e_init": {1: 2}}), TypeError, "table keys are strings"),
    # A list that holds itself once overflowed the stack.
    (lambda: plantsim.run(PID_SCENARIO, **{"parameters.phi_e_init": self_holding_list()}), ValueError,
     "nested more than 256 deep"),
    (lambda: plantsim.run(PID_SCENARIO, **{"solver.max_major_steps": 10}), plantsim.WorkLimitError,
     "; to allow more, set solver.max_major_steps"),
    (lambda: plantsim.run(PID_SCENARIO, block="NOSUCH"), plantsim.ScenarioError, "key 'block'"),
    (lambda: plantsim.info("NOSUCH"), plantsim.ScenarioError, "NOSUCH"),
    (lambda: plantsim.Simulation("NOSUCH"), plantsim.ScenarioError, "Simulation: key 'block'"),
    (lambda: plantsim.Simulation("TAVIRON", rel_tol=-1), plantsim.ScenarioError,
     "Simulation: key 'solver.rel_tol': expected a number in \\(0, 1\\), found -1"),
    (lambda: plantsim.Simulation("TAVIRON", {"phi_x": 1.0}), plantsim.ScenarioError, "key 'parameters.phi_x'"),
    (lambda: plantsim.Simulation("TAVIRON", {"phi_e_init": "x"}), plantsim.BlockError, "has to be a double array"),
    (lambda: plantsim.Simulation("TAVIRON", inputs={"rotor_x_cmd": 1.0}), plantsim.ScenarioError,
     "key 'inputs.rotor_x_cmd'"),
    (lambda: plantsim.Simulation("TAVIRON", tolerance=1e-3), TypeError, "incompatible constructor arguments"),
])
def test_failures_raise_the_packages_exceptions(call, error, message):
    with pytest.raises(error, match=message):
        call()


def test_a_run_stopped_at_the_work_limit_keeps_its_rows():
    # TR60 is estimated at 6001 major steps and takes 6058.
    tr60, limit = REPO / "bench" / "scenarios" / "TR60.toml", {"solver.max_major_steps": 6030}
    sim = plantsim.Simulation.open(tr60, **limit)
    with pytest.raises(plantsim.WorkLimitError, match="reached the limit of 6030 major steps at t = ") as raised:
        sim.advance_to(60.0)
    assert isinstance(raised.value, plantsim.SimulationError)
    assert sim.finished and len(sim.result()) == 6030
    # run() hands the rows over with the exception.
    with pytest.raises(plantsim.WorkLimitError) as raised:
        plantsim.run(tr60, **limit)
    assert same_bits(raised.value.result.log, sim.result().log)


OUT_OF_MEMORY = """
import resource, sys
import plantsim

def address_space():
    for line in open("/proc/self/status"):
        if line.startswith("VmSize:"):
            return int(line.split()[1]) * 1024

# 64 MiB more than the interpreter has: the log's buffer outgrows it within a second.
resource.setrlimit(resource.RLIMIT_AS, (address_space() + 64 * 2 ** 20, resource.RLIM_INFINITY))
settings = {"stop_time": 1000, "solver.max_step": 1e-4, "solver.max_major_steps": 10 ** 9}
try:
    plantsim.run(sys.argv[1], **settings)
except MemoryError as error:
    print("run", len(error.result), error.result.time[-1] < 1000)
sim = plantsim.Simulation.open(sys.argv[1], **settings)
try:
    sim.advance_to(1000)
except MemoryError:
    print("advance_to", len(sim.result()), sim.finished)
"""


@pytest.mark.skipif("asan" in os.environ.get("LD_PRELOAD", ""),
                    reason="AddressSanitizer reserves more address space than the limit leaves")
def test_a_run_out_of_memory_keeps_its_rows():
    ran = subprocess.run([sys.executable, "-c", OUT_OF_MEMORY, str(PID_SCENARIO)], capture_output=True, text=True)
    assert ran.returncode == 0, ran.stderr
    lines = [line.split() for line in ran.stdout.splitlines()]
    assert [line[0] for line in lines] == ["run", "advance_to"]
    assert int(lines[0][1]) > 1000 and lines[0][2] == "True"
    assert int(lines[1][1]) > 1000 and lines[1][2] == "True"
