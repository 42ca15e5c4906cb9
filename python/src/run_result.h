// A run's log handed to NumPy without a copy, with the names, units and statistics that go with it.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <span>
#include <vector>

#include "python/src/initialised.h"
#include "python/src/signal_names.h"
#include "sim/engine.h"
#include "sim/row_log.h"

namespace python_api {

// The rows of `log` as a C-ordered rows x columns array that owns them
// (through a capsule): the buffer is given away, never copied.
pybind11::array_t<double> LogArray(sim::RowLog& log, std::size_t columns);
// The rows so far as an array of their own, a copy: the log goes on.
pybind11::array_t<double> LogCopy(const sim::RowLog& log, std::size_t columns);

// Values as a 1-d array of their own (a copy).
pybind11::array_t<double> ArrayOf(std::span<const double> values);

// The engine's statistics as a dict of counts.
pybind11::dict StatisticsDict(const sim::Statistics& statistics);

// plantsim.Result: time, outputs, inputs and states as views of one log array.
class RunResult {
 public:
  // `log`: rows of time, every output element, every input element and every
  // state (each group as many columns as it has names).
  RunResult(pybind11::array_t<double> log, SignalNames outputs, SignalNames inputs, SignalNames states,
            const sim::Statistics& statistics);

  const pybind11::array_t<double>& log() const { return log_; }
  pybind11::object time() const { return Columns(0, 1, true); }
  pybind11::object outputs() const { return Columns(1, outputs_.names.size(), false); }
  pybind11::object inputs() const { return Columns(1 + outputs_.names.size(), inputs_.names.size(), false); }
  pybind11::object states() const {
    return Columns(1 + outputs_.names.size() + inputs_.names.size(), states_.names.size(), false);
  }
  const SignalNames& outputNames() const { return outputs_; }
  const SignalNames& inputNames() const { return inputs_; }
  const SignalNames& stateNames() const { return states_; }
  const pybind11::dict& statistics() const { return statistics_; }
  // The column of "time", an output or input element or a state, by name.
  pybind11::object Column(pybind11::handle name) const;
  // Whether `name` (a str) names one.
  bool Has(pybind11::handle name) const;

 private:
  // "time", the outputs, the inputs and the states, as the log's columns hold them.
  SignalNames ColumnNames() const;
  // `count` columns from `first` as a view of the log; one column alone as a 1-d array when `single`.
  pybind11::object Columns(std::size_t first, std::size_t count, bool single) const;

  pybind11::array_t<double> log_;
  SignalNames outputs_;
  SignalNames inputs_;
  SignalNames states_;
  pybind11::dict statistics_;
};

}  // namespace python_api

// An object made with __new__ and never initialised is refused (initialised.h).
template <>
class pybind11::detail::type_caster<python_api::RunResult>
    : public python_api::InitialisedCaster<python_api::RunResult> {};
