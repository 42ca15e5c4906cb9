"""plantsim.sweep: the command's sweep from Python, its summary as arrays."""
import csv
import math
import os
import subprocess
import sys

import numpy as np
import pytest

import plantsim
from conftest import PID_SCENARIO, same_bits
from test_interrupts import interrupted_after

# Gains, a NaN start angle the solver fails on (a message holding commas) and
# a parameter value the block refuses: 8 cases, 6 failing.
FAILING_GRID = """\
"inputs.rotor_e_cmd.kp" = [0.2, 0.4]
"parameters.phi_e_init" = [-45.0, nan]
"parameters.Block_E" = [0.0, "locked"]
"""


@pytest.fixture
def sweep_file(tmp_path):
    """The PID example beside a sweep over it, for `grid`; the working folder and TMPDIR are the test's own."""
    def write(grid=FAILING_GRID):
        (tmp_path / "base.toml").write_text(PID_SCENARIO.read_text().replace("stop_time = 20.0", "stop_time = 1.0"))
        path = tmp_path / "sweep.toml"
        path.write_text('scenario = "base.toml"\n[sweep]\n' + grid)
        return path
    return write


@pytest.fixture
def private_dirs(tmp_path, monkeypatch):
    work, scratch = tmp_path / "work", tmp_path / "scratch"
    work.mkdir()
    scratch.mkdir()
    monkeypatch.chdir(work)
    monkeypatch.setenv("TMPDIR", str(scratch))
    return work, scratch


def command_summary(command, sweep, *arguments):
    """The command's summary; it exits with 3 when cases failed, and every case still has its row."""
    out = sweep.parent / "command.csv"
    result = subprocess.run([str(command), "sweep", str(sweep), "-o", str(out), *arguments], capture_output=True,
                            text=True)
    assert result.returncode in (0, 3), result.stderr
    return out


def test_the_summary_is_the_commands_csv_bit_for_bit_and_nothing_is_left_on_disk(command, sweep_file, private_dirs,
                                                                                  capfd):
    sweep = sweep_file()
    with open(command_summary(command, sweep, "--stop-time", "0.5"), newline="") as file:
        header, *rows = list(csv.reader(file))
    with pytest.warns(RuntimeWarning, match="'phi_e_init' is NaN"):
        result = plantsim.sweep(sweep, stop_time=0.5, jobs=3)
    assert "warning" not in capfd.readouterr().err, "the warning is Python's, not printed"

    assert result.columns == tuple(header) and len(result) == len(rows) == 8
    assert result.failed == sum(row[header.index("status")] != "ok" for row in rows) == 6
    for index, name in enumerate(header):
        cells = [row[index] for row in rows]
        column = result[name]
        if isinstance(column, np.ndarray):
            assert column.dtype == np.float64 and not column.flags.writeable
            assert same_bits(column, [float(cell) if cell else math.nan for cell in cells]), name
        else:
            assert column == tuple(cells), name
    # Swept strings and the statuses are texts; a swept NaN is a number.
    assert not isinstance(result["parameters.Block_E"], np.ndarray) and not isinstance(result["status"], np.ndarray)
    assert np.isnan(result["parameters.phi_e_init"][2])
    assert "," in result["status"][2]
    work, scratch = private_dirs
    assert list(work.iterdir()) == [] and list(scratch.iterdir()) == [], "no summary is left behind"


@pytest.mark.parametrize("overrides, assignments", [
    ({"parameters.phi_e_init": 0.1 + 0.2 - 40.0}, [f"parameters.phi_e_init={0.1 + 0.2 - 40.0!r}"]),
    ({"solver": {"method": "ode23"}}, ["solver={method=\"ode23\"}"]),
    ({"stop_time": 1, "solver.rel_tol": 1e-7}, ["stop_time=1", "solver.rel_tol=1e-7"]),
], ids=["shortest float", "table merged", "integer and exponent"])
def test_overrides_reach_the_cases_as_the_commands_set_does(command, sweep_file, tmp_path, overrides, assignments):
    sweep = sweep_file('"inputs.rotor_e_cmd.kp" = [0.2, 0.4]\n')
    expected = command_summary(command, sweep, *(part for text in assignments for part in ("--set", text)))
    written = tmp_path / "front.csv"
    result = plantsim.sweep(sweep, summary=written, **overrides)
    assert written.read_bytes() == expected.read_bytes()
    assert result.failed == 0


def test_saved_runs_are_the_cases_runs(sweep_file, tmp_path):
    sweep = sweep_file('"inputs.rotor_e_cmd.kp" = [0.2, 0.4]\n')
    plantsim.sweep(sweep, save_runs=tmp_path / "runs", stop_time=0.5)
    single = plantsim.run(tmp_path / "base.toml", stop_time=0.5, **{"inputs.rotor_e_cmd.kp": 0.4})
    with open(tmp_path / "runs" / "case-2.csv", newline="") as file:
        header, *rows = list(csv.reader(file))
    # The saved runs hold no states here (the sweep's output.states), the Result always does.
    assert same_bits(np.array(rows, dtype=np.float64), single.log[:, :len(header)])


@pytest.mark.parametrize("arguments, error", [
    ({"jobs": 0}, ValueError),
    ({"jobs": 1.5}, TypeError),
    ({"summary": "-"}, RuntimeError),
    ({"**": {"stop_time=2": 1}}, ValueError),
    ({"**": {"no_such_key": 1}}, plantsim.ScenarioError),
], ids=["no threads", "fractional jobs", "standard output", "key with =", "unknown key"])
def test_arguments_it_cannot_take_are_refused_before_any_case_runs(sweep_file, tmp_path, arguments, error):
    sweep = sweep_file('"inputs.rotor_e_cmd.kp" = [0.2, 0.4]\n')
    keywords = dict(arguments.pop("**", {}), **arguments)
    with pytest.raises(error):
        plantsim.sweep(sweep, save_runs=tmp_path / "runs", **keywords)
    assert not (tmp_path / "runs").exists()


def test_a_malformed_sweep_is_a_scenario_error_naming_the_key(sweep_file):
    with pytest.raises(plantsim.ScenarioError, match="block"):
        plantsim.sweep(sweep_file('"block" = ["twin_rotor"]\n'))


def test_an_interrupt_stops_the_cases_and_writes_no_summary(sweep_file, tmp_path):
    sweep = sweep_file('"inputs.rotor_e_cmd.kp" = { from = 0.1, to = 0.9, count = 64 }\n')
    summary = tmp_path / "summary.csv"
    with interrupted_after(0.3), pytest.raises(KeyboardInterrupt):
        plantsim.sweep(sweep, summary=summary, jobs=2, stop_time=3600.0)
    assert not summary.exists()
    # The interrupt is spent: the next sweep runs to its end.
    assert len(plantsim.sweep(sweep_file('"inputs.rotor_e_cmd.kp" = [0.2]\n'), stop_time=0.2)) == 1


@pytest.mark.filterwarnings("ignore:parameter 'phi_e_init' is NaN")
def test_the_result_reads_as_a_table(sweep_file):
    result = plantsim.sweep(sweep_file(), stop_time=0.2)
    assert "status" in result and "nothing" not in result
    with pytest.raises(KeyError, match="phi_e_deg.final"):
        result["nothing"]
    text = repr(result)
    assert text.startswith("<plantsim.SweepResult: 8 cases, 6 failed") and "parameters.Block_E" in text
    frame = result.to_pandas()
    assert list(frame.columns) == list(result.columns) and len(frame) == 8
    assert same_bits(frame["phi_e_deg.max"].to_numpy(), result["phi_e_deg.max"])
    assert list(frame["status"]) == list(result["status"])


def test_pandas_is_imported_only_for_to_pandas(sweep_file):
    sweep = sweep_file('"inputs.rotor_e_cmd.kp" = [0.2]\n')
    script = ("import sys, plantsim; r = plantsim.sweep(sys.argv[1], stop_time=0.1); "
              "assert 'pandas' not in sys.modules; r.to_pandas(); assert 'pandas' in sys.modules")
    subprocess.run([sys.executable, "-c", script, str(sweep)], check=True, env=dict(os.environ))
