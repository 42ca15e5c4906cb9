"""One version: the package shows the command's."""
import subprocess

import plantsim


def test_the_package_shows_the_commands_version(command):
    shown = subprocess.run([command, "--version"], check=True, capture_output=True, text=True).stdout
    assert shown == f"plantsim {plantsim.__version__}\n"
