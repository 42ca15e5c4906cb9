"""Objects of the module's classes made with __new__ and never initialised: every member refuses them."""
import subprocess
import sys

import pytest

import plantsim

# Each method is called with these until one gets past pybind11's count of its arguments.
PROBE = """
import sys
import plantsim
cls = getattr(plantsim, sys.argv[1])
obj = cls.__new__(cls)
for name in sys.argv[2:]:
    for args in [(), (1.0,), ("x",), (1.0, 1.0), ("x", 1.0), (None, None, None)]:
        try:
            member = getattr(obj, name)
            if callable(member):
                member(*args)
        except TypeError as error:
            if "this " + cls.__name__ + " was made with __new__ and never initialised" in str(error):
                print(name)
                break
        except Exception:
            pass
"""


def classes():
    return sorted(name for name, value in vars(plantsim).items()
                  if isinstance(value, type) and not issubclass(value, BaseException))


def members(cls):
    """Its own methods and properties; open makes an object (a static method), it takes none."""
    return sorted(set(vars(cls)) - {"__doc__", "__init__", "__module__", "open"})


def test_the_module_has_classes_to_check():
    assert {"Simulation", "Result"} <= set(classes())


@pytest.mark.parametrize("name", classes())
def test_every_member_refuses_an_object_never_initialised(name):
    # In a process of its own: the first use of such an object crashed the interpreter.
    expected = members(getattr(plantsim, name))
    ran = subprocess.run([sys.executable, "-c", PROBE, name, *expected], capture_output=True, text=True)
    assert ran.returncode == 0, ran.stderr
    assert ran.stdout.split() == expected


def test_functions_taking_a_simulation_refuse_one_never_initialised():
    blank = plantsim.Simulation.__new__(plantsim.Simulation)
    for call in [lambda: plantsim.closed_loop(blank, lambda t, y: None, 0.1),
                 lambda: plantsim.linearize(blank), lambda: plantsim.trim(blank)]:
        with pytest.raises(TypeError, match="this Simulation was made with __new__ and never initialised"):
            call()


def test_an_object_initialised_after_new_works():
    sim = plantsim.Simulation.__new__(plantsim.Simulation)
    sim.__init__("TAVIRON", stop_time=0.1)
    assert len(sim.finish()) > 0
