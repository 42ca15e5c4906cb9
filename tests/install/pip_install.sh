#!/usr/bin/env bash
# `pip install .` into a fresh virtual environment that sees Debian's NumPy,
# offline and with Debian's own build backend (--no-build-isolation --no-index),
# then `import plantsim` from outside the source tree: the package is the
# installed one, shows the command's version, finds its blocks beside itself,
# and runs an example bit for bit as the build's command does.
# usage: pip_install.sh BUILD_FOLDER   (a build with the command, for the comparison)
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "$1")
work=$(mktemp -d)
trap "rm -rf \"$work\"" EXIT

/usr/bin/python3 -m venv --system-site-packages "$work/venv"
# Only what Debian installed: no extra wheel folders, no index.
env -u PIP_FIND_LINKS -u PIP_INDEX_URL -u PIP_EXTRA_INDEX_URL PIP_NO_INPUT=1 \
  "$work/venv/bin/pip" install --quiet --no-build-isolation --no-index "$repo"

example=$repo/examples/twin_rotor_open_loop.toml
"$build/bin/plantsim" run "$example" -o "$work/command.csv"
cd "$work"
env -u PYTHONPATH -u PLANTSIM_BLOCK_PATH "$work/venv/bin/python" - "$work" "$example" "$work/command.csv" \
  "$("$build/bin/plantsim" --version)" <<'PYTHON'
import importlib.metadata
import pathlib
import sys

import numpy as np

import plantsim

venv, example, command_csv, command_version = pathlib.Path(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
package = pathlib.Path(plantsim.__file__).resolve().parent
assert package.is_relative_to(venv / "venv"), f"imported {package}, not the installed package"
assert command_version == f"plantsim {plantsim.__version__}", (command_version, plantsim.__version__)
assert importlib.metadata.version("plantsim") == plantsim.__version__
for block in ("TAVIRON", "PELDRASK"):
    module = pathlib.Path(plantsim.info(block)["module"])
    assert module.parent == package, f"{block} loaded from {module}"
result = plantsim.run(example)
expected = np.loadtxt(command_csv, delimiter=",", skiprows=1)
ours = np.column_stack([result.time, result.outputs, result.inputs])
assert ours.shape == expected.shape and np.array_equal(ours.view(np.uint64), expected.view(np.uint64)), \
    "the installed package's run differs from the command's"
print(f"ok: plantsim {plantsim.__version__} installed with pip in a fresh venv, blocks in {package.name}/")
PYTHON
