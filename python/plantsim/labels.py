"""Signal names shown with their units, as the package's reprs list them."""


def labelled(names, units):
    """"phi_e (rad), phi_a (rad)": each name with its unit, when it has one; "none" for no names."""
    return ", ".join(f"{name} ({unit})" if unit else name for name, unit in zip(names, units)) or "none"
