"""help() shows a text of its own for everything the package offers."""
import inspect

import pytest

import plantsim


def own_text(documented):
    """The docstring without the signature line pybind11 puts first."""
    text = inspect.getdoc(documented) or ""
    name = getattr(documented, "__name__", "")
    lines = text.splitlines()
    if lines and name and lines[0].startswith(name + "("):
        lines = lines[1:]
    return "\n".join(lines).strip()


def public_members(cls):
    return [(name, member) for name, member in vars(cls).items() if not name.startswith("_") or name == "__getitem__"]


@pytest.mark.parametrize("name", plantsim.__all__)
def test_every_name_the_package_exports_has_help_text(name):
    assert own_text(getattr(plantsim, name)), name


@pytest.mark.parametrize("cls", [plantsim.Simulation, plantsim.Result], ids=lambda c: c.__name__)
def test_every_method_and_property_has_help_text(cls):
    members = public_members(cls)
    assert len(members) > 5
    undocumented = [name for name, member in members
                    if not own_text(member.fget if isinstance(member, property) else getattr(cls, name))]
    assert not undocumented, f"{cls.__name__}: no help text for {undocumented}"


def test_the_linear_models_help_names_each_of_its_attributes():
    rig = plantsim.Simulation("TAVIRON", {"Block_A": 1.0})
    listed = inspect.getdoc(plantsim.LinearModel)
    for attribute in vars(plantsim.linearize(rig)):
        assert attribute in listed, attribute
    for method in ("arrays", "to_statespace"):
        assert own_text(getattr(plantsim.LinearModel, method)), method


def test_the_package_help_lists_what_it_offers():
    listed = inspect.getdoc(plantsim)
    for name in ["info", "run", "Simulation", "closed_loop", "trim", "linearize", "sample_instant"]:
        assert name + "(" in listed, name
