#!/usr/bin/python3
"""Measures sin, cos and tanh of a Windows build under wine: the C runtime's
(what the compiler's std::sin, std::cos, std::tanh call) and the arm-pendulum
block's (arm_pendulum/maths.h), each against glibc's (this machine's) and
against the correctly rounded value (mpmath at 120 bits).

Runs the build's maths_values.exe (tests/windows/maths_values.cpp), COUNT
arguments in each range (100000 unless given), and prints one table row per
function and range: the largest error in ulps of the correctly rounded
result, the largest difference from glibc in ulps of glibc's result, and the
share of arguments whose result differs from glibc's at all. The last line
is a digest of the block's results, the same on every build that computes
the same bits.

usage: maths_accuracy.py WINDOWS_BUILD WINE_ARCH [COUNT]
"""
import hashlib
import math
import pathlib
import subprocess
import sys
import tempfile

import mpmath
import numpy as np

ROOT = pathlib.Path(__file__).resolve().parents[2]
RANGES = ["|x| <= 1", "|x| <= 10", "|x| <= 1e3", "within 1e-6 of k pi/2", "2^63 <= |x|"]
FUNCTIONS = [("sin", math.sin, mpmath.sin), ("cos", math.cos, mpmath.cos), ("tanh", math.tanh, mpmath.tanh)]


def ulps(value, reference, unit):
    return float(abs(mpmath.mpf(value) - reference) / unit)


def measure(records):
    mpmath.mp.prec = 120
    rows = []
    for r, range_name in enumerate(RANGES):
        chosen = records[records[:, 0] == r]
        for f, (name, glibc, exact) in enumerate(FUNCTIONS):
            worst = {"glibc": 0.0, "runtime": 0.0, "block": 0.0}
            from_glibc = {"runtime": 0.0, "block": 0.0}
            differ = {"runtime": 0, "block": 0}
            for record in chosen:
                x = float(record[1])
                got = {"glibc": glibc(x), "runtime": float(record[2 + f]), "block": float(record[5 + f])}
                correct = exact(mpmath.mpf(x))
                unit = math.ulp(float(correct))
                for who, value in got.items():
                    worst[who] = max(worst[who], ulps(value, correct, unit))
                for who in ("runtime", "block"):
                    if got[who] != got["glibc"]:
                        differ[who] += 1
                        from_glibc[who] = max(from_glibc[who], abs(got[who] - got["glibc"]) / math.ulp(got["glibc"]))
            rows.append((name, range_name, worst, from_glibc,
                         {who: differ[who] / len(chosen) for who in differ}))
    return rows


def main():
    build, wine_arch = pathlib.Path(sys.argv[1]).resolve(), sys.argv[2]
    count = sys.argv[3] if len(sys.argv) > 3 else "100000"
    with tempfile.TemporaryDirectory() as scratch:
        values = pathlib.Path(scratch) / "values.bin"
        subprocess.run([str(ROOT / "scripts" / "wine-windows"), str(build / "wine-prefix"), wine_arch,
                        str(build / "bin" / "maths_values.exe"), str(values), count], check=True)
        records = np.fromfile(values, dtype="<f8").reshape(-1, 8)
    print(f"{build.name}: {int(count)} arguments a range; errors in ulps of the correctly rounded value,"
          " differences from glibc in ulps of glibc's value and as a share of the arguments")
    print("| function | arguments | glibc error | C runtime error | C runtime from glibc | block error | block from glibc |")
    print("|---|---|---|---|---|---|---|")
    for name, range_name, worst, from_glibc, share in measure(records):
        print(f"| {name} | {range_name} | {worst['glibc']:.3g} | {worst['runtime']:.3g} | "
              f"{from_glibc['runtime']:.3g} ({share['runtime']:.1%}) | {worst['block']:.3g} | "
              f"{from_glibc['block']:.3g} ({share['block']:.1%}) |")
    print("digest of the block's results:", hashlib.sha256(records[:, 5:8].tobytes()).hexdigest()[:16])
    return 0


if __name__ == "__main__":
    sys.exit(main())
