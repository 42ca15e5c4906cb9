// plantsim.sweep(sweep, **overrides): every case of a sweep file run as `plantsim sweep` runs them, its summary as
// arrays.
#include <pybind11/numpy.h>

#include <cstring>
#include <limits>
#include <string>

#include "cli/sweep_table.h"
#include "python/src/arguments.h"
#include "python/src/bindings.h"
#include "python/src/interrupts.h"
#include "python/src/scenario_values.h"
#include "python/src/warnings.h"

namespace py = pybind11;

namespace python_api {

namespace {

// Turns a Python call into a sweep request, runs the cases with the GIL released and returns the
// summary as a SweepResult. Arguments are converted before the release, and warnings and columns
// are made after it, since both need Python objects. During the run the GIL is taken back just to
// poll for interrupts. Numeric columns become read-only arrays, the others tuples of strings.
py::object ColumnOf(const cli::SummaryColumn& column) {
  if (!column.numeric) {
    py::tuple texts(column.texts.size());
    for (std::size_t i = 0; i < column.texts.size(); ++i) texts[i] = py::str(column.texts[i]);
    return texts;
  }
  py::array_t<double> numbers(static_cast<py::ssize_t>(column.numbers.size()));
  // An empty vector's data() may be null, which memcpy does not allow even for zero bytes.
  if (!column.numbers.empty()) {
    std::memcpy(numbers.mutable_data(), column.numbers.data(), column.numbers.size() * sizeof(double));
  }
  // Cleared after the copy: mutable_data() throws on an array that is not writeable.
  numbers.attr("flags").attr("writeable") = false;
  return numbers;
}

py::object Sweep(py::handle sweep, py::handle summary, py::handle saveRuns, py::handle jobs, py::handle blockPath,
                 const py::kwargs& overrides) {
  cli::SweepRequest request;
  request.sweep = PathOf(sweep, "sweep");
  request.overrides.assignments = AssignmentsOf(OverridesOf(overrides));
  // None leaves the request's own default in place, here and for the next two arguments.
  if (!summary.is_none()) request.summary = PathOf(summary, "summary");
  if (!saveRuns.is_none()) request.saveRuns = PathOf(saveRuns, "save_runs");
  // The upper bound is what makes the narrowing to int lossless.
  if (!jobs.is_none()) request.jobs = static_cast<int>(IntegerOf(jobs, "jobs", 1, std::numeric_limits<int>::max()));
  request.blockPath = FoldersOf(blockPath);

  InterruptCheck interrupts;
  cli::SummaryTable table;
  try {
    // Inside the try block, so that unwinding takes the GIL back before the catch below touches
    // Python.
    const py::gil_scoped_release unlocked;
    table = cli::RunSweepInProcess(request, [&] {
      // Called while the GIL is released, and the interrupt check needs it.
      const py::gil_scoped_acquire locked;
      return interrupts.Interrupted();
    });
  } catch (const cli::SweepInterrupted&) {
    // Raises the Python exception a signal handler left, if there is one; otherwise the sweep's
    // own exception goes on.
    interrupts.RethrowPending();
    throw;
  }
  // A handler that raised as the last case ended: raised now, as after any call.
  interrupts.RethrowPending();
  WarnAbout(table.warnings);

  py::dict columns;  // in the summary's order
  for (const cli::SummaryColumn& column : table.columns) {
    // A repeated column name would keep its first place but take the later column's values.
    columns[py::str(column.name)] = ColumnOf(column);
  }
  return py::module_::import("plantsim.sweep_result").attr("SweepResult")(columns, py::arg("failed") = table.failed);
}

}  // namespace

void BindSweep(py::module_& module) {
  // All but `sweep` are keyword-only, and a keyword that matches none of these names lands in
  // `overrides`: `job=4` is taken as a scenario key, not as a thread count.
  module.def("sweep", &Sweep, py::arg("sweep"), py::kw_only(), py::arg("summary") = py::none(),
             py::arg("save_runs") = py::none(), py::arg("jobs") = py::none(), py::arg("block_path") = py::tuple(),
             R"(Runs every case of a sweep file as `plantsim sweep` does and returns its SweepResult.

Keyword arguments override the base scenario's values by their dotted keys,
under the swept values, as run() takes them and the command's --set does:
sweep("s.toml", stop_time=5, **{"solver": {"method": "ode23"}}).
`jobs` is the number of threads (default: every core), `save_runs` a folder
for each case's CSV (case-N.csv), `block_path` trusted folders of block
modules, searched first. The summary is read into the result; it is written
to a file only when `summary` names one (a regular file; the sweep file's
own summary key is not used). The progress bar shows on standard error
when that is a terminal, as the command's does.

A malformed sweep raises ScenarioError before any case runs; a failing case
never stops the others and is counted in `failed`. Ctrl-C stops the cases
under way and raises KeyboardInterrupt; the saved runs already written stay.)");
}

}  // namespace python_api
