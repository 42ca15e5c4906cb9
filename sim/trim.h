// Trim: the inputs (and free states) that hold a block at an operating point.
//
// The caller fixes the states it cares about (an elevation of 10 degrees, the
// rates at zero), frees the ones the point leaves open (the rotor lags) and
// says which derivatives must vanish: a state that can never rest (a rotor's
// turned angle) is left out. Trim then solves "those derivatives are zero"
// for the free variables within their ranges, by Levenberg-Marquardt steps
// on the Jacobians of Linearize (each evaluation with the block's decisions
// taken at the point), a free variable at its bound leaving the step while
// the step would push it further out.
//
// The request first: when the free states can be solved with every input at
// its requested value, that is the answer. Otherwise the search starts from
// the request and from values spread over the inputs' ranges; when none
// holds the point, the closest point is sought over the ranges, their bounds
// included, with the free states solved at each, and the error names the
// bounds it sits on. A fixed state that the block moves at its major step
// (clamped to a stop) is refused, naming the value the block holds.
//
// Dead zones. A point held by a dead zone is no isolated solution: at rest
// inside the band every command whose torque stays in the band holds it. So
// after solving, each free input is moved off its value, the free states
// solved again with the other inputs at their trimmed values: if the point
// still holds, the input has a band of holding values. Its edges are found by
// bisection (the band is the interval around the solution), the input is set
// to the value nearest the request (the starting value) within the band, and
// the result gives each band at the final point.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "sim/errors.h"
#include "sim/linearization.h"

namespace host {
class BlockInstance;
}

namespace sim {

struct Range {
  double lower = -std::numeric_limits<double>::infinity();
  double upper = std::numeric_limits<double>::infinity();
};

struct TrimRequest {
  // Values of the fixed variables and starting values (the request) of the free ones.
  OperatingPoint point;
  std::vector<bool> freeStates;          // empty: none
  std::vector<bool> freeInputs;          // empty: every input element
  std::vector<bool> restingDerivatives;  // the derivatives that must vanish; empty: all
  std::vector<Range> stateRanges;        // of the free states; empty: unbounded
  std::vector<Range> inputRanges;        // of the free inputs (the command ranges); empty: unbounded
  // A resting derivative counts as zero within this, in its own unit.
  double tolerance = 1e-10;
  int maxIterations = 100;
  // Steps and scales of the Jacobians (the dead-zone options are not used:
  // trim holds the exact block).
  LinearizationOptions linearization;
  // Names of the states and input elements for messages; empty: "state 3", "input 0".
  std::vector<std::string> stateNames, inputNames;
};

// The values of one free input that hold the point, the other free
// variables solved for each (the free inputs other than this one kept at
// their trimmed values).
struct HoldingBand {
  std::size_t input = 0;
  Range band;
  double requested = 0.0;   // the request: the input's starting value
  bool requestInside = false;  // the trimmed value is the request; otherwise the band's edge nearest it
};

struct TrimResult {
  // The equilibrium, as the block leaves it after a major step there.
  OperatingPoint point;
  std::vector<double> derivatives;  // at the point: the resting ones within the tolerance
  std::vector<double> outputs;
  double residual = 0.0;  // largest |derivative| among the resting ones
  int iterations = 0;
  std::vector<HoldingBand> bands;  // the free inputs that hold the point over a band, by input
  // The block's discrete states (of type double, as Linearization::discreteStates)
  // at the point: solved with the rest, each at the value its update stores
  // there, when the pause is a hit of every discrete rate of the block (t = 0
  // is); held at their values otherwise.
  std::vector<double> discreteStates;
  bool discreteStatesSolved = false;
};

// No equilibrium within the ranges: `closest` is where the search ended (the
// free variables at their bounds or where the residual stopped falling).
class TrimError : public SimulationError {
 public:
  TrimError(const std::string& what, TrimResult closest) : SimulationError(what), closest_(std::move(closest)) {}
  const TrimResult& closest() const { return closest_; }

 private:
  TrimResult closest_;
};

// `block` must be running; its memory is left as Linearize leaves it. Throws
// TrimError when no equilibrium lies within the ranges, SimulationError for
// a malformed request (sizes, an empty range, nothing free).
TrimResult Trim(host::BlockInstance& block, const TrimRequest& request);
// At a simulation's pause, which can be advanced afterwards.
TrimResult Trim(Simulation& simulation, const TrimRequest& request);

}  // namespace sim
