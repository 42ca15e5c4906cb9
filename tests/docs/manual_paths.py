"""Where the manual's tests look: the repository, the build folder (PLANTSIM_BUILD, default build/) and the pages."""
import os
import pathlib

REPO = pathlib.Path(__file__).resolve().parents[2]
BUILD = pathlib.Path(os.environ.get("PLANTSIM_BUILD", REPO / "build")).resolve()
# The README and the manual: every block of these runs.
PAGES = [REPO / "README.md", *sorted((REPO / "docs").glob("*.md"))]
