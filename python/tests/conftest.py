"""What the tests share: the repository's files, the built command, bitwise comparison."""
import pathlib

import numpy as np
import pytest

import plantsim

REPO = pathlib.Path(__file__).resolve().parents[2]
PID_SCENARIO = REPO / "examples" / "twin_rotor_pid_elevation.toml"
# The build folder holds the package in python/ and the command in bin/.
BUILD = pathlib.Path(plantsim.__file__).resolve().parents[2]
# Every block of the build: its description file lies beside its module.
BLOCK_DESCRIPTIONS = {path.stem: path for path in sorted((BUILD / "lib").glob("*.toml"))}


def same_bits(a, b):
    """Equal shapes and identical doubles, bit for bit (signed zeros and NaNs told apart)."""
    a, b = np.ascontiguousarray(a, dtype=np.float64), np.ascontiguousarray(b, dtype=np.float64)
    return a.shape == b.shape and np.array_equal(a.view(np.uint64), b.view(np.uint64))


@pytest.fixture(scope="session")
def command():
    path = BUILD / "bin" / "plantsim"
    assert path.is_file(), f"the plantsim command is not built beside the package: {path}"
    return path
