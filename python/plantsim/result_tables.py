"""A Result shown as text, as an HTML table for notebooks, and as a pandas DataFrame."""
import html

import numpy as np

from .labels import labelled
from .optional_packages import import_optional


def _signals(result):
    """The names and units of every output, input and state, in the log's order (its columns after time)."""
    return (result.output_names + result.input_names + result.state_names,
            result.output_units + result.input_units + result.state_units)


def _span(result):
    return f"t = {result.time[0]:g} ... {result.time[-1]:g} s" if len(result) else "no rows"


def text(result):
    """The Result's repr: rows, time span, signals with units, the engine's counts."""
    counts = ", ".join(f"{key} {value}" for key, value in result.statistics.items())
    return "\n".join([f"<plantsim.Result: {len(result)} rows, {_span(result)}",
                      f" outputs: {labelled(result.output_names, result.output_units)}",
                      f" inputs: {labelled(result.input_names, result.input_units)}",
                      f" states: {labelled(result.state_names, result.state_units)}",
                      f" {counts}>"])


def html_table(result):
    """The Result as a small HTML table: a row per signal with its unit and its first, last, least and
    greatest values, under the rows, the time span and the engine's counts."""
    rows = []
    names, units = _signals(result)
    for name, unit, column in zip(names, units, result.log[:, 1:].T):
        values = "".join(f"<td>{v:.6g}</td>" for v in (column[0], column[-1], np.min(column), np.max(column))) \
            if len(column) else "<td></td>" * 4
        rows.append(f"<tr><th>{html.escape(name)}</th><td>{html.escape(unit)}</td>{values}</tr>")
    counts = ", ".join(f"{html.escape(key)} {value}" for key, value in result.statistics.items())
    return ("<table>"
            f"<caption>plantsim.Result: {len(result)} rows, {html.escape(_span(result))}<br>{counts}</caption>"
            "<tr><th>signal</th><th>unit</th><th>first</th><th>last</th><th>min</th><th>max</th></tr>"
            + "".join(rows) + "</table>")


def data_frame(result):
    """The Result as a pandas DataFrame of its own (a copy): indexed by time, one column per output, input
    and state by name; `attrs["units"]` maps each column, and the index, to its unit."""
    pandas = import_optional("pandas", "python3-pandas", "Result.to_pandas")
    names, units = _signals(result)
    frame = pandas.DataFrame(result.log[:, 1:], index=pandas.Index(result.time, name="time"), columns=list(names),
                             copy=True)
    frame.attrs["units"] = {"time": "s", **dict(zip(names, units))}
    return frame
