// Linearization of a running block around an operating point, by central differences.
#include "sim/linearization.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "host/block_instance.h"
#include "sim/block_layout.h"
#include "sim/errors.h"
#include "sim/simulation.h"

namespace sim {

namespace {

void Check(const char* status) {
  if (status != nullptr) throw BlockError(status);
}

// A dead zone's region DWork element, whatever integer type the block gave it.
class RegionCell {
 public:
  RegionCell(host::BlockInstance& block, const DeadZone& zone) : block_(block), zone_(zone) {}

  std::int64_t Read() const {
    const void* data = block_.dwork(zone_.dwork);
    switch (Type()) {
      case SS_INT8:
        return At<std::int8_t>(data);
      case SS_UINT8:
        return At<std::uint8_t>(data);
      case SS_BOOLEAN:
        return At<boolean_T>(data) ? 1 : 0;
      case SS_INT16:
        return At<std::int16_t>(data);
      case SS_UINT16:
        return At<std::uint16_t>(data);
      case SS_INT32:
        return At<std::int32_t>(data);
      default:
        return At<std::uint32_t>(data);
    }
  }

  void Write(std::int64_t value) {
    void* data = block_.dwork(zone_.dwork);
    switch (Type()) {
      case SS_INT8:
        Set<std::int8_t>(data, value);
        break;
      case SS_UINT8:
        Set<std::uint8_t>(data, value);
        break;
      case SS_BOOLEAN:
        Set<boolean_T>(data, value != 0);
        break;
      case SS_INT16:
        Set<std::int16_t>(data, value);
        break;
      case SS_UINT16:
        Set<std::uint16_t>(data, value);
        break;
      case SS_INT32:
        Set<std::int32_t>(data, value);
        break;
      default:
        Set<std::uint32_t>(data, value);
        break;
    }
  }

  static bool IsIntegerType(DTypeId type) {
    return type == SS_INT8 || type == SS_UINT8 || type == SS_BOOLEAN || type == SS_INT16 || type == SS_UINT16 ||
           type == SS_INT32 || type == SS_UINT32;
  }

 private:
  DTypeId Type() const { return block_.dworkRegistration(zone_.dwork).dataType; }
  template <class T>
  std::int64_t At(const void* data) const {
    return static_cast<std::int64_t>(static_cast<const T*>(data)[zone_.element]);
  }
  template <class T>
  void Set(void* data, std::int64_t value) {
    static_cast<T*>(data)[zone_.element] = static_cast<T>(value);
  }

  host::BlockInstance& block_;
  const DeadZone& zone_;
};

struct Evaluation {
  std::vector<double> states, derivatives, outputs;
  std::vector<bool> disabled;
};

// Drives a block at one operating point so that every evaluation starts from
// the same memory. `base_` is the entry memory with the point written in (a
// major step with the point's hits); `settled_` is what the point's major
// step leaves. What the block keeps in its own storage at a major step may
// depend on the step before too (a zero-crossing detector remembers the
// direction it last crossed in), so the point's major step runs twice before
// an evaluation that follows a different one: the block's storage is then
// the point's own.
class PointDriver {
 public:
  PointDriver(host::BlockInstance& block, const OperatingPoint& point, bool discreteStatesAtRest)
      : block_(block), entry_(block.SaveMemory()) {
    if (block.phase() != host::BlockInstance::Phase::kRunning) {
      throw SimulationError("the block must be running to be evaluated at an operating point");
    }
    layout_ = Describe(block);
    hasUpdate_ = block.HasMethod(host::BlockMethod::kUpdate);
    if (point.states.size() != entry_.states.size()) {
      throw SimulationError("the operating point has " + std::to_string(point.states.size()) +
                            " states, the block " + std::to_string(entry_.states.size()));
    }
    if (point.inputs.size() != layout_.inputElements()) {
      throw SimulationError("the operating point has " + std::to_string(point.inputs.size()) +
                            " input elements, the block " + std::to_string(layout_.inputElements()));
    }
    const auto finite = [](const std::vector<double>& values, const char* what) {
      for (std::size_t i = 0; i < values.size(); ++i) {
        if (!std::isfinite(values[i])) {
          throw SimulationError(std::string("the operating point's ") + what + " " + std::to_string(i) +
                                " is not finite (" + FormatNumber(values[i]) + ")");
        }
      }
    };
    finite(point.states, "state");
    finite(point.inputs, "input element");

    inputs_ = point.inputs;
    base_ = entry_;
    base_.states = point.states;
    WriteInputs(base_, point.inputs);
    base_.majorTimeStep = true;
    base_.solverNeedsReset = false;
    // Continuous tasks hit at every major step; discrete ones as the caller set them.
    for (int i = 0; i < static_cast<int>(layout_.sampleTimes.size()); ++i) {
      const auto task = static_cast<std::size_t>(block.taskOf(i));
      if (layout_.sampleTimes[static_cast<std::size_t>(i)].period == 0.0 && task < base_.taskHits.size()) {
        base_.taskHits[task] = 1;
      }
    }
    try {
      if (discreteStatesAtRest) SettleDiscreteStates();
      Settle();
      MajorStep(base_);
      settled_ = block.SaveMemory();
    } catch (...) {
      Abandon();
      throw;
    }
  }

  // Restores the entry memory; the block's own storage is left as the
  // outputs of major steps at the entry leave it.
  void Finish() {
    host::BlockInstance::Memory entryStep = entry_;
    entryStep.majorTimeStep = true;
    entryStep.taskHits = base_.taskHits;
    try {
      for (int repeat = 0; repeat < 2; ++repeat) {
        block_.RestoreMemory(entryStep);
        block_.Outputs();
        Check(block_.errorStatus());
      }
    } catch (...) {
      Abandon();
      throw;
    }
    block_.RestoreMemory(entry_);
  }

  // After a failure: the entry's memory back, the failure's status cleared.
  void Abandon() noexcept {
    block_.ClearErrorStatus();
    block_.RestoreMemory(entry_);
  }

  const BlockLayout& layout() const { return layout_; }
  const std::vector<double>& settledStates() const { return settled_.states; }
  // The discrete states (of type double) of the point, each vector's elements in order.
  std::vector<double> discreteStates() const {
    std::vector<double> values;
    for (std::size_t i = 0; i < layout_.dwork.size(); ++i) {
      if (!layout_.dwork[i].discreteState || layout_.dwork[i].dataType != SS_DOUBLE) continue;
      const std::vector<real_T>& storage = settled_.dwork[i];
      values.insert(values.end(), storage.begin(), storage.begin() + layout_.dwork[i].width);
    }
    return values;
  }
  const std::vector<double>& inputs() const { return inputs_; }

  // The solver's evaluation after the point's major step, at `states`, the
  // zones listed set to their outer region first.
  Evaluation Minor(const std::vector<double>& states, const std::vector<const DeadZone*>& outer) {
    block_.RestoreMemory(settled_);
    std::copy(states.begin(), states.end(), block_.states().begin());
    return MinorHere(outer);
  }

  // A major step from the point with other states or inputs, the solver's
  // evaluation after it; the point's major step again afterwards.
  Evaluation Major(const std::vector<double>& states, const std::vector<double>& inputs,
                   const std::vector<const DeadZone*>& outer) {
    host::BlockInstance::Memory start = base_;
    start.states = states;
    WriteInputs(start, inputs);
    MajorStep(start);
    Evaluation result = MinorHere(outer);
    Settle();
    return result;
  }

  // The states a major step leaves when it starts at `states`; the point's
  // major step again afterwards.
  std::vector<double> MajorStates(const std::vector<double>& states) {
    host::BlockInstance::Memory start = base_;
    start.states = states;
    MajorStep(start);
    std::vector<double> after(block_.states().begin(), block_.states().end());
    Settle();
    return after;
  }

  // Read in the memory the point's major step left.
  std::int64_t Region(const DeadZone& zone) {
    block_.RestoreMemory(settled_);
    return RegionCell(block_, zone).Read();
  }

 private:
  static void WriteInputs(host::BlockInstance::Memory& memory, const std::vector<double>& values) {
    auto value = values.begin();
    for (std::vector<double>& port : memory.inputs) {
      for (double& element : port) element = *value++;
    }
  }

  void MajorStep(const host::BlockInstance::Memory& start) {
    block_.RestoreMemory(start);
    block_.Outputs();
    Check(block_.errorStatus());
    if (hasUpdate_) {
      block_.Update();
      Check(block_.errorStatus());
    }
    block_.TakeSolverReset();
  }

  void Settle() {
    MajorStep(base_);
    MajorStep(base_);
  }

  // The point's discrete states set to what its major step's update stores,
  // until that changes them no more; rounding may make the last updates
  // alternate between two neighbouring values, which ends it too. A bounded search.
  void SettleDiscreteStates() {
    constexpr int kLimit = 1000;
    const auto same = [](const std::vector<real_T>& a, const std::vector<real_T>& b) {
      return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(real_T)) == 0;
    };
    std::vector<std::vector<real_T>> before = base_.dwork;
    for (int step = 0; step < kLimit; ++step) {
      MajorStep(base_);
      const host::BlockInstance::Memory after = block_.SaveMemory();
      bool changed = false, repeated = true;
      for (std::size_t i = 0; i < layout_.dwork.size(); ++i) {
        if (!layout_.dwork[i].discreteState) continue;
        if (same(base_.dwork[i], after.dwork[i])) continue;
        changed = true;
        repeated = repeated && same(before[i], after.dwork[i]);
      }
      if (!changed) return;
      before = base_.dwork;
      for (std::size_t i = 0; i < layout_.dwork.size(); ++i) {
        if (layout_.dwork[i].discreteState) base_.dwork[i] = after.dwork[i];
      }
      if (repeated && step > 0) return;
    }
    throw SimulationError("the discrete states find no rest at the point: " + std::to_string(kLimit) +
                          " updates in a row change them");
  }

  Evaluation MinorHere(const std::vector<const DeadZone*>& outer) {
    block_.SetMajorTimeStep(false);
    block_.SetAllTaskHits(false);
    for (const DeadZone* zone : outer) RegionCell(block_, *zone).Write(zone->outer);
    block_.Outputs();
    Check(block_.errorStatus());
    if (!block_.states().empty()) {
      block_.Derivatives();
      Check(block_.errorStatus());
    }
    block_.TakeSolverReset();
    Evaluation result;
    result.states.assign(block_.states().begin(), block_.states().end());
    result.derivatives.assign(block_.derivatives().begin(), block_.derivatives().end());
    for (int port = 0; port < static_cast<int>(layout_.outputs.size()); ++port) {
      const std::span<double> values = block_.output(port);
      result.outputs.insert(result.outputs.end(), values.begin(), values.end());
    }
    for (const boolean_T flag : block_.disabled()) result.disabled.push_back(flag != 0);
    return result;
  }

  host::BlockInstance& block_;
  host::BlockInstance::Memory entry_, base_, settled_;
  BlockLayout layout_;
  bool hasUpdate_ = false;
  std::vector<double> inputs_;
};

// Runs `work` on a driver at the point and finishes it, restoring the entry on a failure.
template <class Work>
auto AtPoint(host::BlockInstance& block, const OperatingPoint& point, bool discreteStatesAtRest, Work work) {
  PointDriver driver(block, point, discreteStatesAtRest);
  std::optional<decltype(work(driver))> result;
  try {
    result.emplace(work(driver));
  } catch (...) {
    driver.Abandon();
    throw;
  }
  driver.Finish();
  return std::move(*result);
}

std::vector<double> Scales(const std::vector<double>& given, std::size_t count, const char* what) {
  if (given.empty()) return std::vector<double>(count, 1.0);
  if (given.size() != count) {
    throw SimulationError(std::string("the linearization has ") + std::to_string(given.size()) + " " + what +
                          " scales for " + std::to_string(count) + " elements");
  }
  for (const double scale : given) {
    if (!(std::isfinite(scale) && scale > 0.0)) {
      throw SimulationError(std::string("a typical magnitude of the ") + what + "s must be positive and finite, not " +
                            FormatNumber(scale));
    }
  }
  return given;
}

void CheckDeadZone(const DeadZone& zone, const BlockLayout& layout) {
  if (zone.dwork < 0 || static_cast<std::size_t>(zone.dwork) >= layout.dwork.size()) {
    throw SimulationError("the dead zone '" + zone.name + "' names DWork " + std::to_string(zone.dwork) +
                          ", but the block has " + std::to_string(layout.dwork.size()));
  }
  const DWorkLayout& dwork = layout.dwork[static_cast<std::size_t>(zone.dwork)];
  if (zone.element < 0 || zone.element >= dwork.width) {
    throw SimulationError("the dead zone '" + zone.name + "' names element " + std::to_string(zone.element) +
                          " of DWork " + std::to_string(zone.dwork) + ", which has " + std::to_string(dwork.width));
  }
  if (!RegionCell::IsIntegerType(dwork.dataType)) {
    throw SimulationError("the dead zone '" + zone.name + "' names DWork " + std::to_string(zone.dwork) +
                          ", which holds no integer region");
  }
}

// The central step of a variable at `value`, v + h and v - h as doubles.
struct Perturbation {
  double up, down;
};
Perturbation Perturb(double value, double scale) {
  const double h = std::cbrt(std::numeric_limits<double>::epsilon()) * std::max(std::fabs(value), scale);
  return {value + h, value - h};
}

// [derivatives; outputs] of an evaluation, the rows of one column.
std::vector<double> Rows(const Evaluation& e) {
  std::vector<double> rows = e.derivatives;
  rows.insert(rows.end(), e.outputs.begin(), e.outputs.end());
  return rows;
}

// One column of [A; C] or [B; D], and the kink it shows, if any.
struct Column {
  std::vector<double> slopes;
  std::optional<Kink> kink;
};

// One-sided differences count as disagreeing when they differ by more than
// a tenth of the larger one and the jump across the point is more than
// rounding: 1e-10 of the value's magnitude (at least 1 in its unit).
Column Differences(const std::vector<double>& up, const std::vector<double>& centre, const std::vector<double>& down,
                   const Perturbation& step, double value, Variable variable) {
  Column column;
  const double hUp = step.up - value, hDown = value - step.down;
  double worst = 0.0;
  for (std::size_t row = 0; row < centre.size(); ++row) {
    column.slopes.push_back((up[row] - down[row]) / (step.up - step.down));
    const double forward = (up[row] - centre[row]) / hUp, backward = (centre[row] - down[row]) / hDown;
    const double gap = std::fabs(forward - backward);
    const double magnitude = std::max({1.0, std::fabs(up[row]), std::fabs(centre[row]), std::fabs(down[row])});
    const double jump = gap * std::min(hUp, hDown) / magnitude;
    if (gap > 0.1 * std::max(std::fabs(forward), std::fabs(backward)) && jump > 1e-10 && jump > worst) {
      worst = jump;
      column.kink = Kink{variable, row, forward, backward};
    }
  }
  return column;
}

// Whether the kink of `column` is a jump: a change in its row that does not
// grow with the step. On the side where the row changes more, the change over
// twice the step is compared with the change over the step: a slope (a kink
// within the step) gives at least twice as much, a jump within the step about
// the same. `evaluate` gives the rows with the variable at a value.
template <typename Evaluate>
bool IsJump(const Kink& kink, const std::vector<double>& up, const std::vector<double>& centre,
            const std::vector<double>& down, const Perturbation& step, double value, Evaluate&& evaluate) {
  const std::size_t row = kink.row;
  const bool upward = std::fabs(up[row] - centre[row]) >= std::fabs(centre[row] - down[row]);
  const double near = std::fabs((upward ? up[row] : down[row]) - centre[row]);
  const double twice = value + 2.0 * ((upward ? step.up : step.down) - value);
  const double far = std::fabs(evaluate(twice)[row] - centre[row]);
  return far <= 1.5 * near;
}

}  // namespace

PointValues EvaluateAt(host::BlockInstance& block, const OperatingPoint& point, bool discreteStatesAtRest) {
  return AtPoint(block, point, discreteStatesAtRest, [](PointDriver& driver) {
    const Evaluation e = driver.Minor(driver.settledStates(), {});
    return PointValues{e.states, e.derivatives, e.outputs, driver.discreteStates()};
  });
}

Linearization Linearize(host::BlockInstance& block, const OperatingPoint& point, const LinearizationOptions& options) {
  return AtPoint(block, point, options.discreteStatesAtRest, [&](PointDriver& driver) {
    const BlockLayout& layout = driver.layout();
    const std::size_t n = point.states.size(), m = point.inputs.size(), p = layout.outputElements();
    const std::vector<double> stateScales = Scales(options.stateScales, n, "state");
    const std::vector<double> inputScales = Scales(options.inputScales, m, "input");
    for (const DeadZone& zone : options.deadZones) CheckDeadZone(zone, layout);

    Linearization result;
    const std::vector<double>& x = driver.settledStates();
    result.point = {point.time, x, point.inputs};
    for (std::size_t i = 0; i < n; ++i) {
      if (x[i] != point.states[i]) result.clamped.push_back({i, point.states[i]});
    }

    std::vector<const DeadZone*> outer;
    for (std::size_t i = 0; i < options.deadZones.size(); ++i) {
      const DeadZone& zone = options.deadZones[i];
      DeadZoneState state{i, driver.Region(zone), false, false};
      state.inside = state.region == zone.inside;
      state.outerSlope = state.inside && options.outerSlope;
      if (state.outerSlope) outer.push_back(&zone);
      result.deadZones.push_back(state);
    }

    const Evaluation exact = driver.Minor(x, {});
    // Where the block gives no finite values there is no linear model, only NaN differences.
    const auto requireFinite = [&](const std::vector<double>& values, const char* what) {
      for (std::size_t i = 0; i < values.size(); ++i) {
        if (!std::isfinite(values[i])) {
          throw SimulationError(std::string(what) + " " + std::to_string(i) + " is " + FormatNumber(values[i]) +
                                " at the operating point: there is no linear model there");
        }
      }
    };
    requireFinite(exact.derivatives, "the derivative of continuous state");
    requireFinite(exact.outputs, "output element");
    result.derivatives = exact.derivatives;
    result.outputs = exact.outputs;
    const std::vector<double> centre = Rows(outer.empty() ? exact : driver.Minor(x, outer));

    std::vector<bool> held(n, false);
    for (std::size_t j = 0; j < n; ++j) {
      const Perturbation step = Perturb(x[j], stateScales[j]);
      HeldState state{j, exact.disabled[j], false, false};
      std::vector<double> trial = x;
      trial[j] = step.up;
      state.setBackWhenRaised = driver.MajorStates(trial)[j] != step.up;
      trial[j] = step.down;
      state.setBackWhenLowered = driver.MajorStates(trial)[j] != step.down;
      if (state.disabled || state.setBackWhenRaised || state.setBackWhenLowered) {
        held[j] = true;
        result.held.push_back(state);
      }
    }

    result.a = Matrix(n, n);
    result.b = Matrix(n, m);
    result.c = Matrix(p, n);
    result.d = Matrix(p, m);
    result.stateSteps.assign(n, 0.0);
    result.inputSteps.assign(m, 0.0);
    const auto store = [&](const Column& column, Matrix& top, Matrix& bottom, std::size_t j) {
      for (std::size_t row = 0; row < n; ++row) top(row, j) = held[row] ? 0.0 : column.slopes[row];
      for (std::size_t row = 0; row < p; ++row) bottom(row, j) = column.slopes[n + row];
      if (column.kink) result.kinks.push_back(*column.kink);
    };
    for (std::size_t j = 0; j < n; ++j) {
      const Perturbation step = Perturb(x[j], stateScales[j]);
      result.stateSteps[j] = step.up - x[j];
      if (held[j]) continue;
      std::vector<double> trial = x;
      const auto evaluate = [&](double value) {
        trial[j] = value;
        return Rows(driver.Minor(trial, outer));
      };
      const std::vector<double> up = evaluate(step.up), down = evaluate(step.down);
      Column column = Differences(up, centre, down, step, x[j], {Variable::Kind::kState, j});
      if (column.kink) column.kink->jump = IsJump(*column.kink, up, centre, down, step, x[j], evaluate);
      store(column, result.a, result.c, j);
    }
    const std::vector<double>& u = driver.inputs();
    for (std::size_t k = 0; k < m; ++k) {
      const Perturbation step = Perturb(u[k], inputScales[k]);
      result.inputSteps[k] = step.up - u[k];
      std::vector<double> trial = u;
      const auto evaluate = [&](double value) {
        trial[k] = value;
        return Rows(driver.Major(point.states, trial, outer));
      };
      const std::vector<double> up = evaluate(step.up), down = evaluate(step.down);
      Column column = Differences(up, centre, down, step, u[k], {Variable::Kind::kInput, k});
      if (column.kink) column.kink->jump = IsJump(*column.kink, up, centre, down, step, u[k], evaluate);
      store(column, result.b, result.d, k);
    }

    for (std::size_t i = 0; i < layout.dwork.size(); ++i) {
      if (layout.dwork[i].discreteState) result.heldDiscreteStates.push_back(i);
    }
    result.discreteStates = driver.discreteStates();
    return result;
  });
}

OperatingPoint PausedPoint(Simulation& simulation) {
  host::BlockInstance& block = simulation.block();
  const std::span<const double> states = simulation.states();
  OperatingPoint point{simulation.time(), {states.begin(), states.end()}, {}};
  for (int port = 0; port < block.sizes().numInputPorts; ++port) {
    const std::span<const double> values = block.input(port);
    point.inputs.insert(point.inputs.end(), values.begin(), values.end());
  }
  return point;
}

Linearization Linearize(Simulation& simulation, const LinearizationOptions& options) {
  return Linearize(simulation.block(), PausedPoint(simulation), options);
}

Linearization Linearize(Simulation& simulation, const OperatingPoint& point, const LinearizationOptions& options) {
  return Linearize(simulation.block(), point, options);
}

std::string HoldReason(const HeldState& held) {
  std::string reason;
  if (held.disabled) reason = "disabled by the block";
  if (held.setBackWhenRaised || held.setBackWhenLowered) {
    if (!reason.empty()) reason += "; ";
    reason += "set back by a major step when ";
    reason += held.setBackWhenRaised && held.setBackWhenLowered ? "raised and when lowered"
              : held.setBackWhenRaised                          ? "raised"
                                                                : "lowered";
  }
  return reason;
}

}  // namespace sim
