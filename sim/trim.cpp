// Trim by bounded Levenberg-Marquardt steps on the block's Jacobians, and the bands of holding inputs.
#include "sim/trim.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "host/block_instance.h"
#include "sim/block_layout.h"
#include "sim/simulation.h"

namespace sim {

namespace {

// Solves M z = r in place (M n x n, row-major) by elimination with partial
// pivoting; false when M is singular.
bool SolveInPlace(std::vector<double>& m, std::vector<double>& r) {
  // `m` must hold n * n elements. On success `r` becomes the solution and `m` is left overwritten,
  // so Solve passes fresh copies for each damping. With M = (0 1; 2 0) and r = (3, 4), the rows
  // swap to (2 0; 0 1) and (4, 3), which gives z = (2, 3).
  const std::size_t n = r.size();
  for (std::size_t col = 0; col < n; ++col) {
    std::size_t pivot = col;
    for (std::size_t row = col + 1; row < n; ++row) {
      if (std::fabs(m[row * n + col]) > std::fabs(m[pivot * n + col])) pivot = row;
    }
    // Only an exactly zero pivot counts as singular. Solve answers false by raising the damping
    // and trying again.
    if (!(m[pivot * n + col] != 0.0)) return false;
    if (pivot != col) {
      for (std::size_t k = 0; k < n; ++k) std::swap(m[col * n + k], m[pivot * n + k]);
      std::swap(r[col], r[pivot]);
    }
    for (std::size_t row = col + 1; row < n; ++row) {
      const double factor = m[row * n + col] / m[col * n + col];
      // Starting at `col` also clears the entry below the pivot. The factor was taken beforehand
      // because this loop overwrites the element it comes from.
      for (std::size_t k = col; k < n; ++k) m[row * n + k] -= factor * m[col * n + k];
      r[row] -= factor * r[col];
    }
  }
  // Back substitution from the last row up. The test decrements after comparing, so the unsigned
  // index runs n - 1 to 0 without wrapping below zero.
  for (std::size_t col = n; col-- > 0;) {
    double sum = r[col];
    for (std::size_t k = col + 1; k < n; ++k) sum -= m[col * n + k] * r[k];
    r[col] = sum / m[col * n + col];
  }
  return true;
}

// A free variable of the trim.
struct Unknown {
  Variable variable;
  Range range;
  double request = 0.0;  // the caller's starting value, before clamping into the range
};

// Where one solve ended.
struct Solution {
  // In the order of `unknowns_`, as is every `z` in this class.
  std::vector<double> z;  // the unknowns
  // Taken from the linearization at `z`, never from a rejected trial step.
  PointValues values;
  // NaN when a resting derivative is NaN, which can never pass as converged.
  double residual = 0.0;
  int iterations = 0;
  bool converged = false;
};

class Trimmer {
 public:
  Trimmer(host::BlockInstance& block, const TrimRequest& request)
      : block_(block), request_(request), options_(request.linearization) {
    options_.discreteStatesAtRest = true;
    const BlockLayout layout = Describe(block);
    for (std::size_t i = 0; i < layout.dwork.size(); ++i) hasDiscreteStates_ |= layout.dwork[i].discreteState;
    const host::BlockInstance::Memory memory = block.SaveMemory();
    discreteSolved_ = true;
    for (int i = 0; i < static_cast<int>(layout.sampleTimes.size()); ++i) {
      const auto task = static_cast<std::size_t>(block.taskOf(i));
      if (layout.sampleTimes[static_cast<std::size_t>(i)].period > 0.0 &&
          !(task < memory.taskHits.size() && memory.taskHits[task])) {
        discreteSolved_ = false;
      }
    }
    const std::size_t n = request.point.states.size(), m = request.point.inputs.size();
    const auto sized = [](const auto& list, std::size_t count, const char* what) {
      if (!list.empty() && list.size() != count) {
        throw SimulationError(std::string("the trim request has ") + std::to_string(list.size()) + " " + what +
                              " for " + std::to_string(count) + " elements");
      }
    };
    sized(request.freeStates, n, "free-state flags");
    sized(request.freeInputs, m, "free-input flags");
    sized(request.restingDerivatives, n, "resting-derivative flags");
    sized(request.stateRanges, n, "state ranges");
    sized(request.inputRanges, m, "input ranges");
    sized(request.stateNames, n, "state names");
    sized(request.inputNames, m, "input names");
    if (!(request.tolerance > 0.0) || request.maxIterations < 1) {
      throw SimulationError("the trim needs a positive tolerance and at least one iteration");
    }
    const auto add = [&](Variable::Kind kind, std::size_t i, const std::vector<Range>& ranges, double value) {
      const Range range = ranges.empty() ? Range{} : ranges[i];
      if (!(range.lower <= range.upper)) {
        throw SimulationError("the range of " + Name({kind, i}) + " is empty: " + FormatNumber(range.lower) +
                              " to " + FormatNumber(range.upper));
      }
      unknowns_.push_back({{kind, i}, range, value});
    };
    for (std::size_t i = 0; i < n; ++i) {
      if (!request.freeStates.empty() && request.freeStates[i]) {
        add(Variable::Kind::kState, i, request.stateRanges, request.point.states[i]);
      }
    }
    for (std::size_t i = 0; i < m; ++i) {
      if (request.freeInputs.empty() || request.freeInputs[i]) {
        add(Variable::Kind::kInput, i, request.inputRanges, request.point.inputs[i]);
      }
    }
    if (unknowns_.empty()) throw SimulationError("the trim has nothing to move: no free state or input");
    for (std::size_t i = 0; i < n; ++i) {
      if (request.restingDerivatives.empty() || request.restingDerivatives[i]) resting_.push_back(i);
    }
    if (resting_.empty()) throw SimulationError("the trim has no derivative that must vanish");
  }

  TrimResult Run() {
    std::vector<double> start;
    for (const Unknown& unknown : unknowns_) start.push_back(Clamp(unknown.request, unknown.range));
    // The request itself first: the free states solved with every input at
    // its requested value. A request that holds is the answer as it stands.
    Solution best = Solve(start, StatesOnly());
    RefuseClampedFixedStates(best);
    const std::vector<bool> all(unknowns_.size(), true);
    if (!best.converged) {
      Solution fromRequest = Solve(start, all);
      if (fromRequest.residual < best.residual || std::isnan(best.residual)) best = std::move(fromRequest);
    }
    for (const std::vector<double>& other : OtherStarts(start, false)) {
      if (best.converged) break;
      Solution next = Solve(other, all);
      if (next.residual < best.residual) best = std::move(next);
    }
    // No equilibrium found: the closest point over the inputs' ranges, their
    // bounds included, with the free states solved at each. (The descent on
    // all of them at once can end inside a dead band, where no input moves
    // the residual, far from the best the ranges allow.)
    for (const std::vector<double>& other : OtherStarts(start, true)) {
      if (best.converged) break;
      Solution next = Solve(other, StatesOnly());
      if (next.residual < best.residual) best = std::move(next);
    }
    if (!best.converged) throw TrimError(NoEquilibrium(best), Result(best));

    // Each input in turn moves within its band to the value nearest its
    // request; the bands reported are then those at the final point, each
    // with the other inputs at their trimmed values.
    for (std::size_t k = 0; k < unknowns_.size(); ++k) {
      if (unknowns_[k].variable.kind == Variable::Kind::kInput) MoveTowardsRequest(k, best);
    }
    std::vector<HoldingBand> bands;
    for (std::size_t k = 0; k < unknowns_.size(); ++k) {
      if (unknowns_[k].variable.kind != Variable::Kind::kInput) continue;
      std::optional<HoldingBand> band = BandOf(k, best);
      if (band) bands.push_back(*band);
    }
    TrimResult result = Result(best);
    result.bands = std::move(bands);
    return result;
  }

 private:
  static double Clamp(double value, const Range& range) { return std::clamp(value, range.lower, range.upper); }

  std::string Name(Variable variable) const {
    const bool state = variable.kind == Variable::Kind::kState;
    const std::vector<std::string>& names = state ? request_.stateNames : request_.inputNames;
    if (!names.empty()) return names[variable.index];
    return std::string(state ? "state " : "input ") + std::to_string(variable.index);
  }

  // Starts from the request's point each time, so the fixed variables keep exactly the caller's
  // values and only the free ones come from `z`.
  OperatingPoint PointOf(const std::vector<double>& z) const {
    OperatingPoint point = request_.point;
    for (std::size_t k = 0; k < unknowns_.size(); ++k) {
      const Variable& v = unknowns_[k].variable;
      (v.kind == Variable::Kind::kState ? point.states : point.inputs)[v.index] = z[k];
    }
    return point;
  }

  double Residual(const std::vector<double>& derivatives) const {
    double largest = 0.0;
    for (const std::size_t i : resting_) {
      const double r = std::fabs(derivatives[i]);
      // std::max(largest, r) would drop a NaN `r`, so NaN is passed on explicitly and ends the
      // loop.
      largest = std::isnan(r) ? r : std::max(largest, r);
      if (std::isnan(largest)) break;
    }
    return largest;
  }

  // The cost that the steps reduce, whereas convergence is judged by Residual. Resting derivatives
  // 3 and -4 give a cost of 25 and a residual of 4.
  static double SumOfSquares(const std::vector<double>& derivatives, const std::vector<std::size_t>& rows) {
    double sum = 0.0;
    for (const std::size_t i : rows) sum += derivatives[i] * derivatives[i];
    return sum;
  }

  // Levenberg-Marquardt on the resting derivatives over the unknowns marked
  // in `moving`; the others stay at their values in `z`.
  Solution Solve(std::vector<double> z, const std::vector<bool>& moving) {
    Solution solution;
    double lambda = 1e-3;
    for (int iteration = 0;; ++iteration) {
      const Linearization lin = Linearize(block_, PointOf(z), options_);
      solution.z = z;
      solution.values = {lin.point.states, lin.derivatives, lin.outputs, lin.discreteStates};
      solution.residual = Residual(lin.derivatives);
      solution.iterations = iteration;
      if (solution.residual <= request_.tolerance) {
        solution.converged = true;
        return solution;
      }
      if (iteration == request_.maxIterations || std::isnan(solution.residual)) return solution;

      // The Jacobian of the resting derivatives by the unknowns that may move
      // here: those at a bound leave the step while the descent pushes them out.
      std::vector<std::size_t> columns;
      std::vector<std::vector<double>> jacobian;  // by column
      for (std::size_t k = 0; k < unknowns_.size(); ++k) {
        if (!moving[k]) continue;
        const Variable& v = unknowns_[k].variable;
        std::vector<double> column;
        for (const std::size_t i : resting_) {
          column.push_back(v.kind == Variable::Kind::kState ? lin.a(i, v.index) : lin.b(i, v.index));
        }
        double gradient = 0.0;
        for (std::size_t r = 0; r < resting_.size(); ++r) gradient += column[r] * lin.derivatives[resting_[r]];
        const Range& range = unknowns_[k].range;
        if ((z[k] <= range.lower && gradient > 0.0) || (z[k] >= range.upper && gradient < 0.0)) continue;
        columns.push_back(k);
        jacobian.push_back(std::move(column));
      }
      const std::size_t q = columns.size();
      std::vector<double> normal(q * q, 0.0), gradient(q, 0.0);
      for (std::size_t a = 0; a < q; ++a) {
        for (std::size_t r = 0; r < resting_.size(); ++r) gradient[a] += jacobian[a][r] * lin.derivatives[resting_[r]];
        for (std::size_t b = 0; b < q; ++b) {
          for (std::size_t r = 0; r < resting_.size(); ++r) normal[a * q + b] += jacobian[a][r] * jacobian[b][r];
        }
      }
      double largestDiagonal = 0.0;
      for (std::size_t a = 0; a < q; ++a) largestDiagonal = std::max(largestDiagonal, normal[a * q + a]);
      if (q == 0 || !(largestDiagonal > 0.0)) return solution;  // nothing moves the residual

      const double cost = SumOfSquares(lin.derivatives, resting_);
      bool improved = false;
      while (!improved && lambda < 1e16) {
        std::vector<double> system = normal, step = gradient;
        for (std::size_t a = 0; a < q; ++a) {
          system[a * q + a] += lambda * std::max(normal[a * q + a], 1e-12 * largestDiagonal);
        }
        for (double& g : step) g = -g;
        if (SolveInPlace(system, step)) {
          std::vector<double> trial = z;
          for (std::size_t a = 0; a < q; ++a) {
            const std::size_t k = columns[a];
            trial[k] = Clamp(z[k] + step[a], unknowns_[k].range);
          }
          if (trial != z) {
            const PointValues values = EvaluateAt(block_, PointOf(trial), true);
            const double trialCost = SumOfSquares(values.derivatives, resting_);
            if (trialCost < cost) {
              // A decrease within rounding is a stall, not progress.
              if (cost - trialCost <= 1e-14 * cost) return solution;
              z = std::move(trial);
              lambda = std::max(lambda / 10.0, 1e-12);
              improved = true;
              break;
            }
          } else {
            return solution;  // the step no longer moves any unknown
          }
        }
        lambda *= 10.0;
      }
      if (!improved) return solution;
    }
  }

  // Starts across the inputs' ranges, for a request from which the search
  // stalls (a command inside its dead band moves nothing): five per input
  // with a finite range (seven `withBounds`: the bounds too), every
  // combination up to three such inputs, else the values on the diagonal.
  std::vector<std::vector<double>> OtherStarts(const std::vector<double>& start, bool withBounds) const {
    const int kPerInput = withBounds ? 7 : 5;
    std::vector<std::size_t> spread;
    for (std::size_t k = 0; k < unknowns_.size(); ++k) {
      const Range& range = unknowns_[k].range;
      if (unknowns_[k].variable.kind == Variable::Kind::kInput && std::isfinite(range.lower) &&
          std::isfinite(range.upper) && range.upper > range.lower) {
        spread.push_back(k);
      }
    }
    const auto at = [&](std::size_t k, int i) {
      const Range& range = unknowns_[k].range;
      if (withBounds && i == 0) return range.lower;
      if (withBounds && i == kPerInput - 1) return range.upper;
      const int inside = withBounds ? i - 1 : i;
      return range.lower + (inside + 0.5) / 5 * (range.upper - range.lower);
    };
    std::vector<std::vector<double>> starts;
    if (spread.empty()) return starts;
    if (spread.size() > 3) {
      for (int i = 0; i < kPerInput; ++i) {
        std::vector<double> z = start;
        for (const std::size_t k : spread) z[k] = at(k, i);
        starts.push_back(std::move(z));
      }
      return starts;
    }
    std::size_t combinations = 1;
    for (std::size_t s = 0; s < spread.size(); ++s) combinations *= kPerInput;
    for (std::size_t c = 0; c < combinations; ++c) {
      std::vector<double> z = start;
      std::size_t code = c;
      for (const std::size_t k : spread) {
        z[k] = at(k, static_cast<int>(code % kPerInput));
        code /= kPerInput;
      }
      starts.push_back(std::move(z));
    }
    return starts;
  }

  // The free states solved with input k at `value` and the other inputs at
  // their values in `from`.
  Solution HeldAt(std::size_t k, double value, const Solution& from) {
    std::vector<double> z = from.z;
    z[k] = value;
    return Solve(z, StatesOnly());
  }

  // The free states move, the inputs stay.
  std::vector<bool> StatesOnly() const {
    std::vector<bool> moving;
    for (const Unknown& unknown : unknowns_) moving.push_back(unknown.variable.kind == Variable::Kind::kState);
    return moving;
  }

  // The edge of the holding values of unknown k from `inside` (holding)
  // towards `limit`: the limit itself when it holds, else by bisection.
  double Edge(std::size_t k, double inside, double limit, const Solution& from) {
    if (!std::isfinite(limit)) {
      // Out by doubling steps to where it fails; no edge within 2^60 steps counts as none.
      double step = std::fabs(limit - inside) > 0.0 ? std::max(1.0, std::fabs(inside)) * 1e-6 : 0.0;
      step = std::copysign(step, limit - inside);
      for (int i = 0; i < 60; ++i) {
        // From inside = 0 the values tried are 1e-6, 3e-6, 7e-6 and so on. Each one that holds
        // becomes the new `inside`, so the bisection below begins with a bracket.
        const double next = inside + step;
        if (!HeldAt(k, next, from).converged) {
          limit = next;
          break;
        }
        inside = next;
        step *= 2.0;
      }
      if (!std::isfinite(limit)) return limit;
    } else if (HeldAt(k, limit, from).converged) {
      return limit;
    }
    // Relative for large values and absolute below 1: an edge near 2000 is located to 2e-6, one
    // near 0.5 to 1e-9.
    const double resolution = 1e-9 * std::max({1.0, std::fabs(inside), std::fabs(limit)});
    // Throughout, `inside` holds and `limit` does not. Returning `inside` therefore gives a value
    // that was itself solved, never one just past the edge.
    while (std::fabs(limit - inside) > resolution) {
      const double middle = inside + (limit - inside) / 2.0;
      // No double lies strictly between the two ends any more, so halving could not make progress.
      if (middle == inside || middle == limit) break;
      (HeldAt(k, middle, from).converged ? inside : limit) = middle;
    }
    return inside;
  }

  // The values of input k around its solved value that hold the point (the
  // other inputs at their values in `solution`); none when it cannot move.
  std::optional<Range> HoldingRange(std::size_t k, const Solution& solution) {
    const Range& range = unknowns_[k].range;
    const double value = solution.z[k];
    const double width = std::isfinite(range.upper - range.lower) ? range.upper - range.lower
                                                                   : std::max(1.0, std::fabs(value));
    const double probe = 1e-6 * width;
    const bool up = value + probe <= range.upper && HeldAt(k, value + probe, solution).converged;
    const bool down = value - probe >= range.lower && HeldAt(k, value - probe, solution).converged;
    if (!up && !down) return std::nullopt;
    return Range{down ? Edge(k, value - probe, range.lower, solution) : value,
                 up ? Edge(k, value + probe, range.upper, solution) : value};
  }

  // Moves input k, where a band of its values holds the point, to the value
  // of the band nearest its request.
  void MoveTowardsRequest(std::size_t k, Solution& solution) {
    if (solution.z[k] == unknowns_[k].request) return;
    const std::optional<Range> band = HoldingRange(k, solution);
    if (!band) return;
    const double target = std::clamp(unknowns_[k].request, band->lower, band->upper);
    if (target == solution.z[k]) return;
    Solution moved = HeldAt(k, target, solution);
    if (!moved.converged) return;
    moved.iterations += solution.iterations;
    solution = std::move(moved);
  }

  // The band of input k at the solution, when it has one.
  std::optional<HoldingBand> BandOf(std::size_t k, const Solution& solution) {
    const std::optional<Range> range = HoldingRange(k, solution);
    if (!range) return std::nullopt;
    HoldingBand band;
    band.input = unknowns_[k].variable.index;
    band.band = *range;
    band.requested = unknowns_[k].request;
    band.requestInside = solution.z[k] == unknowns_[k].request;
    return band;
  }

  TrimResult Result(const Solution& solution) const {
    TrimResult result;
    result.point = PointOf(solution.z);
    result.point.states = solution.values.states;
    result.derivatives = solution.values.derivatives;
    result.outputs = solution.values.outputs;
    result.residual = solution.residual;
    result.iterations = solution.iterations;
    result.discreteStates = solution.values.discreteStates;
    result.discreteStatesSolved = hasDiscreteStates_ && discreteSolved_;
    return result;
  }

  // A fixed state that the block's major step moves (clamped to a stop, a
  // rate held at zero there) cannot be trimmed at the value asked for: the
  // point would be the block's, not the caller's.
  void RefuseClampedFixedStates(const Solution& solution) const {
    const std::vector<double>& asked = request_.point.states;
    for (std::size_t i = 0; i < asked.size(); ++i) {
      const bool free = !request_.freeStates.empty() && request_.freeStates[i];
      if (free || solution.values.states[i] == asked[i]) continue;
      throw TrimError("the block holds " + Name({Variable::Kind::kState, i}) + " at " +
                          FormatNumber(solution.values.states[i]) + ", not at the " + FormatNumber(asked[i]) +
                          " asked for (a limit it clamps the state to): no point beyond it can be trimmed",
                      Result(solution));
    }
  }

  std::string NoEquilibrium(const Solution& closest) {
    std::size_t worst = resting_.front();
    for (const std::size_t i : resting_) {
      if (!(std::fabs(closest.values.derivatives[i]) <= std::fabs(closest.values.derivatives[worst]))) worst = i;
    }
    std::string text = "no equilibrium within the ranges: the derivative of " + Name({Variable::Kind::kState, worst}) +
                       " stays at " + FormatRounded(closest.values.derivatives[worst]);
    std::string bounds;
    for (std::size_t k = 0; k < unknowns_.size(); ++k) {
      const Range& range = unknowns_[k].range;
      const char* side = closest.z[k] >= range.upper ? "upper" : closest.z[k] <= range.lower ? "lower" : nullptr;
      if (side == nullptr) continue;
      bounds += (bounds.empty() ? "" : ", ") + Name(unknowns_[k].variable) + " at its " + side + " bound " +
                FormatNumber(closest.z[k]);
    }
    text += bounds.empty() ? "" : " with " + bounds;
    if (hasDiscreteStates_ && !discreteSolved_) {
      return text +
             "; the block's discrete states are held at their values at this pause, which is no hit of "
             "their rate: trim at a hit (t = 0) to solve them with the rest";
    }
    const std::string free = WhatToFree(closest, worst, !bounds.empty());
    return text + (free.empty() ? "" : "; " + free);
  }

  // What the caller holds fixed that acts on the derivative of state `row`
  // at the closest point, directly or through the free states: "free X,
  // which acts on it" with the inputs, else the states. When nothing does
  // and no free variable sits at a bound, the inputs held fixed; else empty.
  std::string WhatToFree(const Solution& closest, std::size_t row, bool atBound) {
    const Linearization lin = Linearize(block_, PointOf(closest.z), options_);
    const std::size_t n = lin.a.rows, m = lin.b.columns;
    std::vector<bool> freeState(n, false), freeInput(m, false);
    for (const Unknown& unknown : unknowns_) {
      (unknown.variable.kind == Variable::Kind::kState ? freeState : freeInput)[unknown.variable.index] = true;
    }
    std::vector<bool> reached(n, false), fixedStates(n, false), fixedInputs(m, false);
    std::vector<std::size_t> rows{row};
    reached[row] = true;
    while (!rows.empty()) {
      const std::size_t r = rows.back();
      rows.pop_back();
      for (std::size_t j = 0; j < n; ++j) {
        if (lin.a(r, j) == 0.0 || j == r) continue;
        if (!freeState[j]) {
          fixedStates[j] = true;
        } else if (!reached[j]) {
          reached[j] = true;
          rows.push_back(j);
        }
      }
      for (std::size_t k = 0; k < m; ++k) fixedInputs[k] = fixedInputs[k] || (lin.b(r, k) != 0.0 && !freeInput[k]);
    }
    std::vector<std::string> names;
    for (std::size_t k = 0; k < m; ++k) {
      if (fixedInputs[k]) names.push_back(Name({Variable::Kind::kInput, k}));
    }
    if (names.empty()) {
      for (std::size_t j = 0; j < n; ++j) {
        if (fixedStates[j]) names.push_back(Name({Variable::Kind::kState, j}));
      }
    }
    const auto listed = [](const std::vector<std::string>& items, const char* last) {
      std::string list;
      for (std::size_t i = 0; i < items.size(); ++i)
        list += (i == 0 ? "" : i + 1 == items.size() ? last : ", ") + items[i];
      return list;
    };
    if (!names.empty()) {
      return "free " + listed(names, " or ") + (names.size() == 1 ? ", which acts on it" : ", which act on it");
    }
    // Nothing acts on it at this point to first order (a rotor at rest has
    // no slope there): the inputs held fixed are what is left to free.
    if (atBound) return "";
    for (std::size_t k = 0; k < m; ++k) {
      if (!freeInput[k]) names.push_back(Name({Variable::Kind::kInput, k}));
    }
    if (names.empty()) return "";
    return listed(names, " and ") +
           (names.size() == 1 ? " is held fixed: freeing it" : " are held fixed: freeing one") + " may hold the point";
  }

  host::BlockInstance& block_;
  const TrimRequest& request_;
  LinearizationOptions options_;  // the request's, the discrete states at rest
  bool hasDiscreteStates_ = false;
  bool discreteSolved_ = false;  // the pause is a hit of every discrete rate: their updates run
  std::vector<Unknown> unknowns_;
  std::vector<std::size_t> resting_;
};

}  // namespace

TrimResult Trim(host::BlockInstance& block, const TrimRequest& request) { return Trimmer(block, request).Run(); }

TrimResult Trim(Simulation& simulation, const TrimRequest& request) { return Trim(simulation.block(), request); }

}  // namespace sim
