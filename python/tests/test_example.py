"""The Python example runs as shipped and draws its figure."""
import os
import subprocess
import sys

from conftest import BUILD, REPO


def test_the_lqr_example_runs_and_saves_its_figure(tmp_path):
    figure = tmp_path / "lqr.png"
    environment = dict(os.environ, PYTHONPATH=str(BUILD / "python"))
    ran = subprocess.run([sys.executable, REPO / "examples" / "python" / "lqr_elevation.py", figure],
                         capture_output=True, text=True, env=environment, cwd=tmp_path, check=True)
    assert "LQR: final" in ran.stdout and "PID: final" in ran.stdout
    assert figure.read_bytes().startswith(b"\x89PNG\r\n\x1a\n")
