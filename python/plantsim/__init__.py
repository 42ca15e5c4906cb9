"""plantsim: the plant-model blocks and their simulation engine, from Python."""
from ._plantsim import *  # noqa: F401,F403
