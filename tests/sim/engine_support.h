// Small input sources, a recorder that keeps every row, and a runner for engine tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/block_instance.h"
#include "host/block_library.h"
#include "sim/engine.h"
#include "sim/solver_table.h"
#include "tests/support/parameter_arrays.h"

namespace engine_testing {

class Constant final : public sim::Source {
 public:
  explicit Constant(double value) : value_(value) {}
  double Value(double) override { return value_; }

 private:
  double value_;
};

// `before` until `at`, `after` from then on.
class Step final : public sim::Source {
 public:
  Step(double before, double after, double at) : before_(before), after_(after), at_(at) {}
  double Value(double t) override { return t < at_ ? before_ : after_; }
  std::optional<double> NextBreakpointAfter(double t) const override {
    return t < at_ ? std::optional<double>(at_) : std::nullopt;
  }

 private:
  double before_, after_, at_;
};

// offset + amplitude * sin(omega * t)
class Sine final : public sim::Source {
 public:
  Sine(double offset, double amplitude, double omega) : offset_(offset), amplitude_(amplitude), omega_(omega) {}
  double Value(double t) override { return offset_ + amplitude_ * std::sin(omega_ * t); }

 private:
  double offset_, amplitude_, omega_;
};

// Another source with a rate of its own added: the run then lands a major
// step on every multiple of `period`, a grid on which runs can be compared.
class OnGrid final : public sim::Source {
 public:
  OnGrid(std::unique_ptr<sim::Source> source, double period) : source_(std::move(source)), period_(period) {}
  double Value(double t) override { return source_->Value(t); }
  std::optional<double> NextBreakpointAfter(double t) const override { return source_->NextBreakpointAfter(t); }
  std::optional<sim::SampleTime> Rate() const override { return sim::SampleTime{period_, 0.0}; }

 private:
  std::unique_ptr<sim::Source> source_;
  double period_;
};

struct Row {
  double t;
  std::vector<double> outputs;
  std::vector<double> inputs;
  std::vector<double> states;
};

class Rows final : public sim::Recorder {
 public:
  void Record(double t, std::span<const double> outputs, std::span<const double> inputs,
              std::span<const double> states) override {
    rows.push_back(
        {t, {outputs.begin(), outputs.end()}, {inputs.begin(), inputs.end()}, {states.begin(), states.end()}});
  }
  // The rows as raw bytes: equal logs are byte-identical logs.
  std::string Bytes() const {
    std::string bytes;
    for (const Row& row : rows) {
      bytes.append(reinterpret_cast<const char*>(&row.t), sizeof row.t);
      bytes.append(reinterpret_cast<const char*>(row.outputs.data()), row.outputs.size() * sizeof(double));
      bytes.append(reinterpret_cast<const char*>(row.inputs.data()), row.inputs.size() * sizeof(double));
      bytes.append(reinterpret_cast<const char*>(row.states.data()), row.states.size() * sizeof(double));
    }
    return bytes;
  }
  std::vector<Row> rows;
};

template <class... S>
std::vector<std::unique_ptr<sim::Source>> Sources(std::unique_ptr<S>... sources) {
  std::vector<std::unique_ptr<sim::Source>> all;
  (all.push_back(std::move(sources)), ...);
  return all;
}

struct RunResult {
  sim::Statistics statistics;
  Rows log;
};

// Every variable-step solver of the solver table: what a test that means every
// solver of a real run iterates, so that a new row is covered too.
inline std::vector<sim::SolverKind> VariableStepSolvers() {
  std::vector<sim::SolverKind> kinds;
  for (const sim::SolverInfo& solver : sim::Solvers()) {
    if (solver.variableStep) kinds.push_back(solver.kind);
  }
  return kinds;
}

inline sim::SimulationOptions Options(double stop, sim::SolverKind kind = sim::SolverKind::kOde45,
                                      double relativeTolerance = 1e-3, double absoluteTolerance = 1e-6) {
  sim::SimulationOptions options;
  options.stopTime = stop;
  options.solver.kind = kind;
  options.solver.relativeTolerance = relativeTolerance;
  options.solver.absoluteTolerance = absoluteTolerance;
  options.recordInputs = true;
  options.recordStates = true;
  return options;
}

inline RunResult Simulate(const std::string& block, const std::vector<double>& parameters,
                          std::vector<std::unique_ptr<sim::Source>> inputs, const sim::SimulationOptions& options) {
  sim::BlockSetup setup;
  setup.library = host::BlockLibrary::OpenByName(block);
  for (double value : parameters) setup.parameters.push_back(testing_support::Scalar(value));
  setup.inputs = std::move(inputs);
  RunResult run;
  run.statistics = sim::Simulate(std::move(setup), options, run.log);
  return run;
}

// The largest difference of the states from the reference run, relative to
// the value, over the rows on a grid of `period` (both runs must have them).
inline double GridError(const Rows& run, const Rows& reference, double period) {
  double error = 0.0;
  std::size_t r = 0;
  for (const Row& row : run.rows) {
    if (row.t != std::round(row.t / period) * period) continue;
    while (r < reference.rows.size() && reference.rows[r].t < row.t) ++r;
    if (r == reference.rows.size() || reference.rows[r].t != row.t) return std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < row.states.size(); ++i) {
      const double expected = reference.rows[r].states[i];
      error = std::max(error, std::fabs(row.states[i] - expected) / (1.0 + std::fabs(expected)));
    }
  }
  return error;
}

}  // namespace engine_testing
