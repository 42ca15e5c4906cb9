"""plantsim.SweepResult: a sweep's summary, a column per name, as plantsim.sweep returns it."""
import numpy as np

from .optional_packages import import_optional


class SweepResult:
    """The summary of a sweep: one row per case, in case order, the columns of `plantsim sweep`'s CSV.

    result["NAME"]      a column: a read-only float64 array for numbers (NaN where the CSV's cell is
                        empty: an undefined metric, every metric of a failed case), a tuple of str
                        for texts (`status`, swept keys whose values are not all numbers)
    columns             the names, in the CSV's order: case, the swept keys, status, the metrics
    failed              how many cases failed (their status is not "ok")
    len(result)         the number of cases; `name in result` asks for a column

    to_pandas() gives the same as a pandas DataFrame.
    """

    def __init__(self, columns, *, failed):
        self._columns = dict(columns)
        self.columns = tuple(self._columns)
        self.failed = failed
        self._rows = len(next(iter(self._columns.values()))) if self._columns else 0

    def __getitem__(self, name):
        try:
            return self._columns[name]
        except KeyError:
            raise KeyError(f"no column {name!r} in the summary; its columns: {', '.join(self.columns)}") from None

    def __contains__(self, name):
        return name in self._columns

    def __len__(self):
        return self._rows

    def __repr__(self):
        numbers = [name for name in self.columns if isinstance(self._columns[name], np.ndarray)]
        texts = [name for name in self.columns if name not in numbers]
        return "\n".join([f"<plantsim.SweepResult: {self._rows} cases, {self.failed} failed",
                          f" numbers: {', '.join(numbers)}",
                          f" texts: {', '.join(texts)}>"])

    def to_pandas(self):
        """The summary as a pandas DataFrame of its own (a copy), its columns in the summary's order."""
        pandas = import_optional("pandas", "python3-pandas", "SweepResult.to_pandas")
        return pandas.DataFrame({name: (np.array(column) if isinstance(column, np.ndarray) else list(column))
                                 for name, column in self._columns.items()}, columns=list(self.columns))
