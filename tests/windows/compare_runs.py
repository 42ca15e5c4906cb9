#!/usr/bin/python3
"""Runs the shipped examples and benchmark scenarios with the Linux build's
plantsim and a Windows build's plantsim.exe (under wine) and compares the logs.

TAVIRON's arithmetic is the same IEEE double arithmetic on both, so its logs
must be byte for byte the same, unless a scenario's inputs go through the C
runtime's sin (the sine source), whose last bits differ between C runtimes.
PELDRASK calls sin, cos and tanh itself (arm_pendulum/README.md). Those runs
are compared within a stated tolerance, relative to each column's range:
with the same steps row by row, otherwise (a located event a step apart)
on the Linux run's times through linear interpolation.

usage: compare_runs.py LINUX_BUILD WINDOWS_BUILD WINE_ARCH
"""
import pathlib
import subprocess
import sys
import tempfile

import numpy as np

ROOT = pathlib.Path(__file__).resolve().parents[2]

IDENTICAL = None
# scenario, tolerance (None: byte-identical), why it may differ
CASES = [
    ("examples/twin_rotor_open_loop.toml", IDENTICAL, ""),
    ("examples/twin_rotor_pid_elevation.toml", IDENTICAL, ""),
    ("bench/scenarios/TR60.toml", 1e-12, "sine inputs"),
    ("bench/scenarios/TR3600.toml", 1e-3, "sine inputs; an hour of stop events"),
    ("examples/arm_pendulum_square_wave.toml", 1e-10, "sin, cos, tanh"),
    ("bench/scenarios/AP20.toml", 1e-10, "sin, cos, tanh"),
    ("bench/scenarios/AP1200.toml", 1e-10, "sin, cos, tanh"),
]


def run(command, csv):
    result = subprocess.run(command + ["-o", str(csv), "--states"], capture_output=True, text=True)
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


def main():
    linux_build, windows_build = pathlib.Path(sys.argv[1]).resolve(), pathlib.Path(sys.argv[2]).resolve()
    wine_arch = sys.argv[3]
    linux = [str(linux_build / "bin" / "plantsim"), "run"]
    windows = [str(ROOT / "scripts" / "wine-windows"), str(windows_build / "wine-prefix"), wine_arch,
               str(windows_build / "bin" / "plantsim.exe"), "run"]
    failures = 0
    with tempfile.TemporaryDirectory() as scratch:
        folder = pathlib.Path(scratch)
        for scenario, tolerance, reason in CASES:
            name = pathlib.Path(scenario).stem
            linux_csv, windows_csv = folder / f"{name}.linux.csv", folder / f"{name}.windows.csv"
            outcomes = [run(linux + [str(ROOT / scenario)], linux_csv),
                        run(windows + [str(ROOT / scenario)], windows_csv)]
            if any(status != 0 for status, _ in outcomes):
                print(f"FAIL {scenario}: exit status {outcomes[0][0]} on Linux, {outcomes[1][0]} on Windows\n"
                      f"{outcomes[0][1]}{outcomes[1][1]}")
                failures += 1
                continue
            same_bytes = linux_csv.read_bytes() == windows_csv.read_bytes()
            if tolerance is IDENTICAL:
                print(f"{'ok  ' if same_bytes else 'FAIL'} {scenario}: {'byte-identical' if same_bytes else 'logs differ'}")
                failures += not same_bytes
                continue
            same_header = linux_csv.read_text().partition("\n")[0] == windows_csv.read_text().partition("\n")[0]
            deviation, linux_rows, windows_rows = largest_deviation(linux_csv, windows_csv)
            passed = same_header and deviation <= tolerance
            print(f"{'ok  ' if passed else 'FAIL'} {scenario} ({reason}): "
                  f"{'byte-identical' if same_bytes else f'largest deviation {deviation:.3g} of the range'}"
                  f" (tolerance {tolerance:g}), rows {linux_rows} and {windows_rows}"
                  f"{'' if same_header else ', headers differ'}")
            failures += not passed

        # A block's refusal: the same message and exit status on both.
        scenario = ROOT / "examples" / "malformed_parameter.toml"
        refusals = [run(linux + [str(scenario)], folder / "refused.linux.csv"),
                    run(windows + [str(scenario)], folder / "refused.windows.csv")]
        same = refusals[0] == refusals[1] and refusals[0][0] == 1
        print(f"{'ok  ' if same else 'FAIL'} examples/malformed_parameter.toml: "
              f"{'the same refusal' if same else f'Linux {refusals[0]!r}, Windows {refusals[1]!r}'}")
        failures += not same
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
