#!/usr/bin/python3
"""Runs the shipped examples and benchmark scenarios with the Linux build's
plantsim and a Windows build's plantsim.exe (under wine) and compares the logs.

TAVIRON's arithmetic is the same IEEE double arithmetic on both, so its logs
must be byte for byte the same, unless a scenario's inputs go through the C
runtime's sin (the sine source), whose last bits differ between C runtimes.
PELDRASK calls sin, cos and tanh itself, musl's on Windows and glibc's on
Linux, whose last bits differ for a few percent of the arguments
(arm_pendulum/README.md). Those runs are compared within a stated tolerance,
relative to each column's range:
with the same steps row by row, otherwise (a located event a step apart)
on the Linux run's times through linear interpolation. Given more than one
Windows build (the 32-bit and the 64-bit one), it also checks that all of
them write the same bytes for every scenario. Sweeps on several threads (a
block instance and its messages per thread; a grid, and a Latin hypercube of
log-uniform draws) must end and write the same summary bytes everywhere.

usage: compare_runs.py LINUX_BUILD WINDOWS_BUILD WINE_ARCH [WINDOWS_BUILD WINE_ARCH]...
"""
import pathlib
import subprocess
import sys
import tempfile

import numpy as np

ROOT = pathlib.Path(__file__).resolve().parents[2]

IDENTICAL = None
SWEEP_TIMEOUT = 300
SWEEPS = ["examples/sweep_pid_gains.toml", "examples/sweep_pid_robustness.toml"]
# scenario, tolerance (None: byte-identical), why it may differ
CASES = [
    ("examples/twin_rotor_open_loop.toml", IDENTICAL, ""),
    ("examples/twin_rotor_pid_elevation.toml", IDENTICAL, ""),
    ("bench/scenarios/TR60.toml", 1e-12, "sine inputs"),
    ("bench/scenarios/TR3600.toml", 1e-3, "sine inputs; an hour of stop events"),
    ("examples/arm_pendulum_square_wave.toml", 1e-11, "musl's sin, cos, tanh"),
    ("bench/scenarios/AP20.toml", 1e-11, "musl's sin, cos, tanh"),
    ("bench/scenarios/AP1200.toml", 1e-11, "musl's sin, cos, tanh"),
]

# The scenario files not compared run by run, and why. Every other file of
# examples/ and bench/scenarios/ must have its case above: a new one fails.
NOT_RUN = {
    "examples/malformed_parameter.toml": "a refusal, compared as one below",
    "examples/sweep_pid_gains.toml": "a sweep of the PID example's runs, compared as a sweep below",
    "examples/sweep_pid_robustness.toml": "a Latin hypercube with log-uniform draws, compared as a sweep below",
    "examples/sweep_pendulum_start.toml": "a sweep of the square-wave example's runs",
}


def uncovered():
    """The shipped scenario files that neither CASES nor NOT_RUN names."""
    files = sorted(str(path.relative_to(ROOT)) for folder in ("examples", "bench/scenarios")
                   for path in (ROOT / folder).glob("*.toml"))
    named = {scenario for scenario, _, _ in CASES} | set(NOT_RUN)
    return [file for file in files if file not in named]


def run(command, csv):
    result = subprocess.run(command + ["-o", str(csv), "--states"], capture_output=True, text=True)
    return result.returncode, result.stderr


def sweep(command, summary):
    """The sweep's exit status and messages; a sweep that does not end within SWEEP_TIMEOUT s fails."""
    try:
        result = subprocess.run(command + ["-o", str(summary), "--jobs", "3"], capture_output=True, text=True,
                                timeout=SWEEP_TIMEOUT)
    except subprocess.TimeoutExpired:
        return -1, f"did not end within {SWEEP_TIMEOUT} s\n"
    return result.returncode, result.stderr


def largest_deviation(linux_csv, windows_csv):
    linux = np.loadtxt(linux_csv, delimiter=",", skiprows=1, ndmin=2)
    windows = np.loadtxt(windows_csv, delimiter=",", skiprows=1, ndmin=2)
    if linux.shape == windows.shape and np.array_equal(linux[:, 0], windows[:, 0]):
        aligned = windows
    else:
        aligned = np.column_stack([np.interp(linux[:, 0], windows[:, 0], windows[:, j])
                                   for j in range(windows.shape[1])])
    scale = np.maximum(np.max(np.abs(linux), axis=0), np.finfo(float).tiny)
    return float(np.max(np.abs(aligned - linux) / scale)), linux.shape[0], windows.shape[0]


def compare_with_linux(scenario, tolerance, reason, linux_csv, windows_csv, label):
    """Prints the verdict on one Windows log against the Linux one; returns whether it passed."""
    same_bytes = linux_csv.read_bytes() == windows_csv.read_bytes()
    if tolerance is IDENTICAL:
        print(f"{'ok  ' if same_bytes else 'FAIL'} {scenario} {label}: {'byte-identical' if same_bytes else 'logs differ'}")
        return same_bytes
    same_header = linux_csv.read_text().partition("\n")[0] == windows_csv.read_text().partition("\n")[0]
    deviation, linux_rows, windows_rows = largest_deviation(linux_csv, windows_csv)
    passed = same_header and deviation <= tolerance
    print(f"{'ok  ' if passed else 'FAIL'} {scenario} {label} ({reason}): "
          f"{'byte-identical' if same_bytes else f'largest deviation {deviation:.3g} of the range'}"
          f" (tolerance {tolerance:g}), rows {linux_rows} and {windows_rows}"
          f"{'' if same_header else ', headers differ'}")
    return passed


def main():
    if len(sys.argv) < 4 or len(sys.argv) % 2:
        print(__doc__, file=sys.stderr)
        return 2
    linux_build = pathlib.Path(sys.argv[1]).resolve()
    linux_plantsim = [str(linux_build / "bin" / "plantsim")]
    windows_plantsim = {}
    for build, wine_arch in zip(sys.argv[2::2], sys.argv[3::2]):
        build = pathlib.Path(build).resolve()
        windows_plantsim[build.name] = [str(ROOT / "scripts" / "wine-windows"), str(build / "wine-prefix"), wine_arch,
                               str(build / "bin" / "plantsim.exe")]
    linux = linux_plantsim + ["run"]
    windows = {label: command + ["run"] for label, command in windows_plantsim.items()}
    failures = 0
    for file in uncovered():
        print(f"FAIL {file}: no case in compare_runs.py (a tolerance, or a reason it is not run)")
        failures += 1
    with tempfile.TemporaryDirectory() as scratch:
        folder = pathlib.Path(scratch)
        for scenario, tolerance, reason in CASES:
            name = pathlib.Path(scenario).stem
            linux_csv = folder / f"{name}.linux.csv"
            windows_csvs = {label: folder / f"{name}.{label}.csv" for label in windows}
            outcomes = {"Linux": run(linux + [str(ROOT / scenario)], linux_csv)}
            for label, command in windows.items():
                outcomes[label] = run(command + [str(ROOT / scenario)], windows_csvs[label])
            if any(status != 0 for status, _ in outcomes.values()):
                print(f"FAIL {scenario}: exit status "
                      + ", ".join(f"{status} on {label}" for label, (status, _) in outcomes.items()) + "\n"
                      + "".join(message for _, message in outcomes.values()))
                failures += 1
                continue
            for label, windows_csv in windows_csvs.items():
                failures += not compare_with_linux(scenario, tolerance, reason, linux_csv, windows_csv, label)
            # Every Windows build computes the same IEEE doubles with the same functions.
            if len(windows_csvs) > 1:
                logs = {csv.read_bytes() for csv in windows_csvs.values()}
                print(f"{'ok  ' if len(logs) == 1 else 'FAIL'} {scenario}: "
                      f"{'the same bytes' if len(logs) == 1 else 'different logs'} from {', '.join(windows)}")
                failures += len(logs) != 1

        # A block's refusal: the same message and exit status on every platform.
        scenario = ROOT / "examples" / "malformed_parameter.toml"
        refusals = {"Linux": run(linux + [str(scenario)], folder / "refused.linux.csv")}
        for label, command in windows.items():
            refusals[label] = run(command + [str(scenario)], folder / f"refused.{label}.csv")
        same = len(set(refusals.values())) == 1 and refusals["Linux"][0] == 1
        print(f"{'ok  ' if same else 'FAIL'} examples/malformed_parameter.toml: "
              f"{'the same refusal' if same else repr(refusals)}")
        failures += not same

        # Sweeps of TAVIRON's PID runs on three threads, a grid and a design of
        # random draws: every summary the same bytes as Linux's.
        for scenario in SWEEPS:
            name = pathlib.Path(scenario).stem
            summaries = {"Linux": folder / f"{name}.linux.csv"}
            summaries.update({label: folder / f"{name}.{label}.csv" for label in windows_plantsim})
            outcomes = {"Linux": sweep(linux_plantsim + ["sweep", str(ROOT / scenario)], summaries["Linux"])}
            for label, command in windows_plantsim.items():
                outcomes[label] = sweep(command + ["sweep", str(ROOT / scenario)], summaries[label])
            ended = all(status == 0 for status, _ in outcomes.values())
            same = ended and len({summary.read_bytes() for summary in summaries.values()}) == 1
            print(f"{'ok  ' if same else 'FAIL'} {scenario}: "
                  + ("the same summary" if same else "different summaries" if ended else
                     "; ".join(f"{label}: status {status} {message.strip()}"
                               for label, (status, message) in outcomes.items())))
            failures += not same
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
