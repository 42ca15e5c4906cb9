"""plantsim.LinearModel: a block linearized at an operating point, with the names and units of its signals."""
import numpy as np

from .labels import labelled
from .optional_packages import import_optional


class LinearModel:
    """The block linearized at an operating point: d(dx)/dt = A dx + B du, dy = C dx + D du.

    Attributes:
      A, B, C, D          NumPy arrays; rows and columns in the order of the names below
      state_names, input_names, output_names
                          the states', input elements' and output elements' names (tuples)
      state_units, input_units, output_units
                          their units, in the same order
      point               the operating point as the block left it: time, states, inputs
      derivatives, outputs
                          the exact block's state derivatives and outputs at the point
      clamped             the states the block moved from the values given (state, given, value)
      held                the states the block holds, with the reason (state, reason)
      dead_zones          each dead zone's region at the point (name, region, inside, outer_slope)
      kinks               columns whose one-sided differences disagree (variable, row, forward,
                          backward, jump: the row jumps within the step rather than bending)
      state_steps, input_steps
                          the difference steps used for each column

    to_statespace() gives scipy.signal.StateSpace, arrays() the four matrices.
    plantsim.linearize makes it; so can a caller, from matrices of its own.
    """

    def __init__(self, A, B, C, D, *, state_names, input_names, output_names, state_units, input_units,
                 output_units, point=None, derivatives=None, outputs=None, clamped=(), held=(), dead_zones=(),
                 kinks=(), state_steps=None, input_steps=None):
        self.A, self.B, self.C, self.D = (np.asarray(m, dtype=np.float64) for m in (A, B, C, D))
        self.state_names, self.input_names, self.output_names = map(tuple, (state_names, input_names, output_names))
        self.state_units, self.input_units, self.output_units = map(tuple, (state_units, input_units, output_units))
        states, inputs, outputs_count = len(self.state_names), len(self.input_names), len(self.output_names)
        expected = {"A": (states, states), "B": (states, inputs), "C": (outputs_count, states),
                    "D": (outputs_count, inputs)}
        for name, shape in expected.items():
            if getattr(self, name).shape != shape:
                raise ValueError(f"{name} must be {shape[0]} x {shape[1]} for {states} states, {inputs} inputs and "
                                 f"{outputs_count} outputs, not {getattr(self, name).shape}")
        for what, names, units in (("state", self.state_names, self.state_units),
                                   ("input", self.input_names, self.input_units),
                                   ("output", self.output_names, self.output_units)):
            if len(units) != len(names):
                raise ValueError(f"{len(units)} {what} units given for {len(names)} {what}s")
        self.point = point
        self.derivatives = derivatives
        self.outputs = outputs
        self.clamped = list(clamped)
        self.held = list(held)
        self.dead_zones = list(dead_zones)
        self.kinks = list(kinks)
        self.state_steps = state_steps
        self.input_steps = input_steps

    def arrays(self):
        """(A, B, C, D) as NumPy arrays of their own (copies)."""
        return self.A.copy(), self.B.copy(), self.C.copy(), self.D.copy()

    def to_statespace(self):
        """The model as a continuous scipy.signal.StateSpace (SciPy is imported here); the names stay here."""
        signal = import_optional("scipy.signal", "python3-scipy", "LinearModel.to_statespace")
        return signal.StateSpace(*self.arrays())

    def __repr__(self):
        at = "" if self.point is None else f" at t = {self.point.time:g}"
        lines = [f"<plantsim.LinearModel{at}: {len(self.state_names)} states, {len(self.input_names)} inputs, "
                 f"{len(self.output_names)} outputs",
                 f" states: {labelled(self.state_names, self.state_units)}",
                 f" inputs: {labelled(self.input_names, self.input_units)}",
                 f" outputs: {labelled(self.output_names, self.output_units)}"]
        if self.dead_zones:
            zones = ", ".join(f"{z['name']} {'inside' if z['inside'] else 'outside'}"
                              f"{' (outer slope)' if z['outer_slope'] else ''}" for z in self.dead_zones)
            lines.append(f" dead zones: {zones}")
        for what, entries, key in (("clamped", self.clamped, "state"), ("held", self.held, "state"),
                                   ("kinks in", self.kinks, "variable")):
            if entries:
                lines.append(f" {what}: {', '.join(entry[key] for entry in entries)}")
        return "\n".join(lines) + ">"
