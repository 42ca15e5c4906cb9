"""plantsim: the plant-model blocks and their simulation engine, from Python.

    info(block)                        what a block registers, with names and units
    run(scenario, **overrides)         a scenario file simulated; its Result (NumPy arrays)
    Simulation(block, parameters, ...) a run that Python advances (also Simulation.open(scenario))
    closed_loop(sim, controller, period, stop_time=None, computation_delay=True)
                                       a discrete controller written in Python
    sample_instant(period, k, offset=0.0)
                                       hit k of a rate, where the engine lands it
    trim(sim, ...), linearize(sim, ...)
                                       equilibria and linear models (LinearModel) at a pause
    sweep(sweep_file, **overrides)     every case of a sweep file; its summary (SweepResult)
"""
from ._version import __version__
from ._plantsim import (
    BlockError,
    Result,
    ScenarioError,
    Simulation,
    SimulationError,
    TrimError,
    WorkLimitError,
    closed_loop,
    info,
    linearize,
    run,
    sample_instant,
    sweep,
    trim,
)
from .linear_model import LinearModel
from .sweep_result import SweepResult

__all__ = [
    "BlockError",
    "LinearModel",
    "Result",
    "ScenarioError",
    "Simulation",
    "SimulationError",
    "SweepResult",
    "TrimError",
    "WorkLimitError",
    "closed_loop",
    "info",
    "linearize",
    "run",
    "sample_instant",
    "sweep",
    "trim",
]
