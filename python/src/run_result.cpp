// Result arrays over the log buffer, and the Result class.
#include "python/src/run_result.h"

#include <pybind11/stl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "python/src/arguments.h"
#include "python/src/bindings.h"

namespace py = pybind11;

namespace python_api {

namespace {

// Hands a run's logged rows to Python as NumPy arrays and serves them by group or by name. The log
// either gives its buffer away to an array that frees it later, or is copied while the run goes
// on. RunResult keeps one such array, marks it read-only, and cuts time, outputs, inputs and
// states out of it as strided views. Lookup by name depends on the list of names being built in
// the same order as the columns.
std::vector<py::ssize_t> ShapeOf(const sim::RowLog& log, std::size_t columns) {
  return {static_cast<py::ssize_t>(log.rows()), static_cast<py::ssize_t>(columns)};
}

}  // namespace

// `columns` must be the width the rows were logged with: the array spans rows times `columns`
// doubles, and nothing here checks that against the buffer.
py::array_t<double> LogArray(sim::RowLog& log, std::size_t columns) {
  // Taken before the buffer is released, while the log still answers for its rows.
  const std::vector<py::ssize_t> shape = ShapeOf(log, columns);
  sim::RowBuffer values = log.ReleaseBuffer();
  // With no rows there is nothing to wrap, so NumPy makes its own empty array, which still has
  // `columns` columns; `values` frees whatever it holds on return.
  if (shape[0] == 0) return py::array_t<double>(shape);
  double* data = values.get();
  // The capsule's destructor calls free, so the buffer has to come from the malloc family.
  // `values` still owns it while the capsule is made and lets go only afterwards, so a throw here
  // leaks nothing.
  const py::capsule owner(data, [](void* buffer) { std::free(buffer); });
  (void)values.release();  // the capsule holds it now
  // Passing a base object makes pybind11 wrap `data` instead of copying it. The buffer then lives
  // until the last array or view that refers to it is gone.
  return py::array_t<double>(shape, data, owner);
}

py::array_t<double> LogCopy(const sim::RowLog& log, std::size_t columns) {
  // No base object is given, so pybind11 copies the values and the array stays valid however the
  // log grows afterwards.
  return py::array_t<double>(ShapeOf(log, columns), log.values().data());
}

py::array_t<double> ArrayOf(std::span<const double> values) {
  // A new array filled in place: given the values, pybind11 would wrap them
  // in a first array and copy that into a second.
  py::array_t<double> array(static_cast<py::ssize_t>(values.size()));
  // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (!values.empty()) std::memcpy(array.mutable_data(), values.data(), values.size_bytes());
  return array;
}

// The counts are converted to Python integers here, so the dict is a snapshot that later steps of
// the engine do not change.
py::dict StatisticsDict(const sim::Statistics& statistics) {
  py::dict counts;
  counts["major_steps"] = statistics.majorSteps;
  counts["derivative_evaluations"] = statistics.derivativeEvaluations;
  counts["zero_crossing_events"] = statistics.zeroCrossingEvents;
  counts["time_events"] = statistics.timeEvents;
  counts["solver_resets"] = statistics.solverResets;
  return counts;
}

// The log must have 1 + outputs + inputs + states columns, which is not checked here. With 2
// outputs, 1 input and 3 states that is 7: time in column 0, outputs in 1 and 2, the input in 3,
// states in 4 to 6.
RunResult::RunResult(py::array_t<double> log, SignalNames outputs, SignalNames inputs, SignalNames states,
                     const sim::Statistics& statistics)
    : log_(std::move(log)),
      outputs_(std::move(outputs)),
      inputs_(std::move(inputs)),
      states_(std::move(states)),
      statistics_(StatisticsDict(statistics)) {
  // The log is the run's record: read-only, and so is every view of it (a view takes its base's flags).
  log_.attr("flags").attr("writeable") = false;
}

// Only the start pointer, shape and strides differ between views. In a log 7 columns wide a row is
// 56 bytes, so column 3 starts 24 bytes in and its values lie 56 bytes apart.
py::object RunResult::Columns(std::size_t first, std::size_t count, bool single) const {
  const py::ssize_t rows = log_.shape(0);
  const py::ssize_t rowStride = log_.strides(0);
  // Without rows there is no element to step to, so the pointer stays at the start.
  const double* data = log_.data() + (rows > 0 ? first : 0);
  const auto column = static_cast<py::ssize_t>(sizeof(double));
  // Views: the log array is their base and keeps the buffer alive.
  if (single) return py::array_t<double>({rows}, {rowStride}, data, log_);
  // Stays 2-d even for one column, and a group without names gives shape (rows, 0), so callers can
  // rely on two dimensions.
  return py::array_t<double>({rows, static_cast<py::ssize_t>(count)}, {rowStride, column}, data, log_);
}

// A name's position in this list is used as its column number, so the order has to match the
// layout of the log. Names and units are appended in step to keep them parallel.
SignalNames RunResult::ColumnNames() const {
  SignalNames columns{{"time"}, {"s"}};
  for (const SignalNames* signals : {&outputs_, &inputs_, &states_}) {
    columns.names.insert(columns.names.end(), signals->names.begin(), signals->names.end());
    columns.units.insert(columns.units.end(), signals->units.begin(), signals->units.end());
  }
  return columns;
}

py::object RunResult::Column(py::handle name) const {
  // IndexOf returns the first match, so a name shared by an output and a state gives the output,
  // and "time" gives column 0 whatever the signals are called. An unknown name is a KeyError.
  return Columns(IndexOf(ColumnNames(), TextOf(name, "name"), "signal"), 1, true);
}

bool RunResult::Has(py::handle name) const {
  // Something other than a string is simply not in the result: `5 in r` is False, not a TypeError.
  if (!PyUnicode_Check(name.ptr())) return false;
  const std::vector<std::string> names = ColumnNames().names;
  return std::find(names.begin(), names.end(), TextOf(name, "name")) != names.end();
}

namespace {

// What plantsim/result_tables.py makes of a result (its text, HTML table, DataFrame).
py::object Table(const char* function, const py::object& result) {
  (void)result.cast<const RunResult&>();  // refuses an object never initialised
  // Imported when called, so binding the class does not need the Python module; later calls find
  // it already loaded.
  return py::module_::import("plantsim.result_tables").attr(function)(result);
}

}  // namespace

void BindResults(py::module_& module) {
  // Makes a new tuple at each call, so Python code cannot alter the stored names. The properties
  // capture this lambda by value because they outlive the function.
  const auto tupleOf = [](const std::vector<std::string>& items) { return py::tuple(py::cast(items)); };
  py::class_<RunResult>(module, "Result", R"(The log of a run: one row per major step of the solver.

Its arrays are read-only views of one log buffer, never copied; `r["NAME"]`
is one column, `"NAME" in r` says whether there is one, and to_pandas()
makes a DataFrame of the log.)")
      .def_property_readonly("time", &RunResult::time, "times of the major steps, s (a read-only view of the log)")
      .def_property_readonly("outputs", &RunResult::outputs,
                             "output elements, one column each (a read-only view of the log)")
      .def_property_readonly("inputs", &RunResult::inputs,
                             "input elements, one column each: the values the block read at each major step, "
                             "whatever their source (a read-only view of the log)")
      .def_property_readonly("states", &RunResult::states,
                             "continuous states, one column each (a read-only view of the log; no columns when "
                             "not logged)")
      .def_property_readonly("log", &RunResult::log, "the whole log, read-only: time, outputs, inputs, states")
      .def_property_readonly("output_names", [=](const RunResult& r) { return tupleOf(r.outputNames().names); },
                             "the names of the output columns")
      .def_property_readonly("output_units", [=](const RunResult& r) { return tupleOf(r.outputNames().units); },
                             "the units of the output columns")
      .def_property_readonly("input_names", [=](const RunResult& r) { return tupleOf(r.inputNames().names); },
                             "the names of the input columns")
      .def_property_readonly("input_units", [=](const RunResult& r) { return tupleOf(r.inputNames().units); },
                             "the units of the input columns")
      .def_property_readonly("state_names", [=](const RunResult& r) { return tupleOf(r.stateNames().names); },
                             "the names of the state columns")
      .def_property_readonly("state_units", [=](const RunResult& r) { return tupleOf(r.stateNames().units); },
                             "the units of the state columns")
      .def_property_readonly("statistics", &RunResult::statistics,
                             "the engine's counts: major steps, derivative evaluations, events, solver resets")
      .def("__getitem__", &RunResult::Column, py::arg("name"),
           "the column of 'time', an output, an input or a state (a read-only view of the log)")
      .def("__contains__", &RunResult::Has, py::arg("name"),
           "whether 'time', an output, an input or a state has this name")
      .def("__len__", [](const RunResult& r) { return r.log().shape(0); })
      .def("to_pandas", [](const py::object& self) { return Table("data_frame", self); },
           R"(The log as a pandas DataFrame of its own (a copy; pandas, Debian's python3-pandas, is imported here).

Indexed by time (s), one column per output, input and state by name, in the
log's order; attrs["units"] maps each name, and "time", to its unit.)")
      .def("__repr__", [](const py::object& self) { return Table("text", self); })
      .def("_repr_html_", [](const py::object& self) { return Table("html_table", self); },
           "an HTML table for notebooks: each signal's unit, first, last, least and greatest values");
}

}  // namespace python_api
