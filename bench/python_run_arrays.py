#!/usr/bin/env python3
"""plantsim.run hands its log to NumPy without a copy: time and memory of TR3600's arrays.

The log's rows (time, 4 outputs, 8 states: 13 doubles a row) are kept in one
buffer while the run goes, and that buffer becomes the NumPy array's memory
(a capsule owns it); time, outputs and states are views of it. The script
times run() and, for comparison, the one copy of the log that a hand-over by
value would add, and measures the peak memory of a process that runs once,
against the log's size.

    PYTHONPATH=build-bench/python taskset -c 8 /usr/bin/python3 bench/python_run_arrays.py [RUNS]

Prints `key value` lines; times are medians over RUNS (default 7) runs.
"""
import pathlib
import statistics
import subprocess
import sys
import time

import numpy as np

import plantsim

SCENARIO = pathlib.Path(__file__).resolve().parent / "scenarios" / "TR3600.toml"

# One run in a fresh process: its peak resident memory (the kernel's high-water
# mark of this process image) before and after, in KiB.
PEAK = """
import sys, numpy, plantsim
def peak():
    with open("/proc/self/status") as status:
        return next(int(line.split()[1]) for line in status if line.startswith("VmHWM:"))
before = peak()
result = plantsim.run(sys.argv[1])
print(before, peak(), result.log.nbytes)
"""


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 7
    plantsim.run(SCENARIO)  # warm-up

    run_times, copy_times = [], []
    for _ in range(runs):
        began = time.perf_counter()
        result = plantsim.run(SCENARIO)
        run_times.append(time.perf_counter() - began)
        began = time.perf_counter()
        np.array(result.log)
        copy_times.append(time.perf_counter() - began)
        assert result.log.base is not None and not result.log.flags.owndata
        assert all(view.base is result.log for view in (result.time, result.outputs, result.states))
        del result

    peaks = [subprocess.run([sys.executable, "-c", PEAK, SCENARIO], check=True, capture_output=True,
                            text=True).stdout.split() for _ in range(3)]
    before, after, log_bytes = (statistics.median(int(p[i]) for p in peaks) for i in range(3))
    rows = log_bytes // (13 * 8)
    print(f"runs {runs}")
    print(f"rows {rows}")
    print(f"log_mib {log_bytes / 2**20:.1f}")
    print(f"run_ms {statistics.median(run_times) * 1e3:.1f}")
    print(f"one_copy_of_the_log_ms {statistics.median(copy_times) * 1e3:.1f}")
    print(f"peak_rss_before_mib {before / 1024:.1f}")
    print(f"peak_rss_after_mib {after / 1024:.1f}")
    print(f"peak_growth_over_log {(after - before) * 1024 / log_bytes:.2f}")


if __name__ == "__main__":
    main()
