// A block linearized around an operating point: dx/dt = f(x, u), y = g(x, u)
// replaced near (x*, u*) by d(dx)/dt = A dx + B du, dy = C dx + D du.
//
// The block decides its discontinuities (stops, remembered signs, dead-zone
// regions) in major steps only and reads its inputs only at major-step hits,
// so the point is first taken as a major step: the block clamps, resets and
// decides there. The state columns (A, C) are then minor evaluations with
// those decisions kept, which is what the solver integrates until the next
// major step; the input columns (B, D) are major steps with the perturbed
// input, each followed by the minor evaluation the solver would make.
//
// Every evaluation starts from the same memory: the host's vectors and DWork
// are saved before and restored after each one, and the block's own storage
// (what it keeps in its user data at a major step, which the host cannot
// copy) is brought back by repeating the operating point's major step after
// every perturbed one. A call leaves the host's memory of the block exactly
// as it found it, and the block's own as the outputs of major steps at the
// entry's states and inputs leave it: the signals and decisions of a
// simulation's pause; of what the block remembers of earlier steps, only
// what two steps at the entry give again (a crossing detector's sign, not
// the direction of a crossing it saw at the pause itself).
//
// Step. Central differences with h_j = cbrt(eps) * max(|v_j|, s_j), v_j the
// variable's value and s_j its typical magnitude: the change over which the
// block's behaviour bends (1 in the variable's unit unless the caller says
// otherwise; 1/400 rad/s for a friction smoothed by tanh(400 w)). Each
// difference is divided by the steps as they are in doubles, (v + h) - (v - h).
// cbrt(eps) ~ 6e-6 balances the difference's truncation error, of order
// (h / s)^2, against rounding, of order eps / h: both near 4e-11 relative.
// Relative to |v_j| it stays accurate for large values (an angle in
// degrees); the floor s_j keeps it from vanishing at zero.
//
// Nothing here knows which block it drives: held states are found from what
// the block does (its disabled flags, a major step that sets a state back),
// kinks from one-sided differences that disagree, and dead zones from the
// DWork elements the caller names (the command reads them from the block's
// description file).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace host {
class BlockInstance;
}

namespace sim {

class Simulation;

// A dense matrix, row-major.
struct Matrix {
  std::size_t rows = 0, columns = 0;
  std::vector<double> values;  // rows * columns

  Matrix() = default;
  Matrix(std::size_t r, std::size_t c) : rows(r), columns(c), values(r * c, 0.0) {}
  double& operator()(std::size_t r, std::size_t c) { return values[r * columns + c]; }
  double operator()(std::size_t r, std::size_t c) const { return values[r * columns + c]; }
};

// Where to linearize: the block's continuous states and its input elements
// (ports in order, flattened), and the time, which the result carries along
// (a block reads no time: what the major step does depends on the task hits
// the instance holds, see Linearize).
struct OperatingPoint {
  double time = 0.0;
  std::vector<double> states;
  std::vector<double> inputs;
};

// A dead zone of the block: the DWork element that holds the region the
// block decided at its last major step, and the region values that matter.
// A block with dead-zone friction keeps the zone's output at 0 inside the
// band; its exact Jacobian there has no path through the zone.
struct DeadZone {
  std::string name;          // what reports call it (the signal it acts on)
  int dwork = 0;             // DWork index; an integer or boolean type
  int element = 0;           // element of that DWork
  std::int64_t inside = 0;   // the region inside the band
  std::int64_t outer = 0;    // the region of the outer slope the outer-slope model takes
};

struct LinearizationOptions {
  // Typical magnitude s_j of each state and input element (see the step
  // rule); empty: 1 for every one. Positive and finite.
  std::vector<double> stateScales, inputScales;
  // The block's dead zones, for the report and the outer-slope model.
  std::vector<DeadZone> deadZones;
  // Every zone found inside its band is taken on its outer slope: the region
  // DWork is set to `outer` for the evaluations after each major step, the
  // usual design model for dead-zone friction. The operating point's
  // derivatives and outputs stay those of the exact block.
  bool outerSlope = false;
  // Each discrete state (a unit delay's memory) at the value the block's
  // update stores there at the point, found by repeating the point's major
  // step until the update no longer changes it, as at rest it does not: what
  // a trim needs. Otherwise they are held at their values. The updates run as
  // the task hits of the call say: at a pause between the hits of their rate
  // the discrete states stay as they are.
  bool discreteStatesAtRest = false;
};

// A state the block holds at the operating point. The linear model holds it
// too: its row of A and B and its columns of A and C are zero, since
// perturbing it would step across the hold (off a stop, past a reset).
struct HeldState {
  std::size_t state = 0;
  bool disabled = false;   // the block marked it disabled: it integrates it no longer (an angle at a stop)
  bool setBackWhenRaised = false;  // a major step sets it back when it lies a step above the point
  bool setBackWhenLowered = false;  // ... a step below it (a stop, a rate held at zero)
};

// A dead zone's region at the operating point.
struct DeadZoneState {
  std::size_t zone = 0;  // index into LinearizationOptions::deadZones
  std::int64_t region = 0;
  bool inside = false;      // region == inside: the zone blocks every small change through it
  bool outerSlope = false;  // the linearization took it on its outer slope
};

// A variable of the operating point: a state or an input element.
struct Variable {
  enum class Kind { kState, kInput };
  Kind kind = Kind::kState;
  std::size_t index = 0;
};

// A column whose one-sided differences disagree: the block has a kink or a
// jump (`jump` says which) within a step of the point in that variable (a dead zone's edge, a
// command's dead band or limit, a stop), so its central difference is an
// average of two slopes, not a derivative. The row is where they differ
// most: derivative `row` while row < states, else output row - states.
struct Kink {
  Variable variable;
  std::size_t row = 0;
  double forward = 0.0, backward = 0.0;  // (f(v + h) - f(v)) / h and (f(v) - f(v - h)) / h
  // The row jumps within the step (a stop's flag, a held command's switch)
  // rather than bending: its change does not grow with the step.
  bool jump = false;
};

// A state given at a value that the block's major step moved (clamped to a
// stop, a rate held at zero there): the linear model is at the moved value.
struct ClampedState {
  std::size_t state = 0;
  double given = 0.0;
};

struct Linearization {
  // The operating point as the block left it after its major step (a state
  // beyond a stop clamped to it, a held rate at zero: see `clamped`), the
  // exact block's derivatives and outputs there.
  OperatingPoint point;
  std::vector<double> derivatives;
  std::vector<double> outputs;  // ports in order, flattened

  Matrix a, b, c, d;  // states x states, states x inputs, outputs x states, outputs x inputs
  std::vector<double> stateSteps, inputSteps;  // the h_j used

  std::vector<ClampedState> clamped;      // by state index
  std::vector<HeldState> held;            // by state index
  std::vector<DeadZoneState> deadZones;   // one per zone of the options, in order
  std::vector<Kink> kinks;                // at most one per variable
  // DWork vectors the block uses as discrete states (a unit delay's memory):
  // the model holds them at their values, as the solver does between hits.
  std::vector<std::size_t> heldDiscreteStates;
  // The values of those of type double at the point, each vector's elements in order.
  std::vector<double> discreteStates;
};

// The block's derivatives and outputs at a point, with its decisions taken
// there (a major step, then the solver's minor evaluation), and the states
// as the major step left them.
struct PointValues {
  std::vector<double> states;
  std::vector<double> derivatives;
  std::vector<double> outputs;
  std::vector<double> discreteStates;  // as Linearization::discreteStates
};

// `block` must be running. The major steps use the task hits the instance
// holds at the call (a paused simulation's: those of its major step), every
// continuous task of the block hitting as in any major step. Throws
// SimulationError for a point of the wrong size or a malformed option,
// BlockError when the block sets an error status.
Linearization Linearize(host::BlockInstance& block, const OperatingPoint& point,
                        const LinearizationOptions& options = {});
PointValues EvaluateAt(host::BlockInstance& block, const OperatingPoint& point, bool discreteStatesAtRest = false);

// At a simulation's pause: its time, its states and the inputs the block
// read there (a SetInput of the pause takes effect when the run moves on),
// or the point given. The simulation can be advanced afterwards and gives
// the log it would have given without the call.
OperatingPoint PausedPoint(Simulation& simulation);
Linearization Linearize(Simulation& simulation, const LinearizationOptions& options = {});
Linearization Linearize(Simulation& simulation, const OperatingPoint& point, const LinearizationOptions& options = {});

// "disabled by the block; set back by a major step when raised and when
// lowered": why a state is held, for reports.
std::string HoldReason(const HeldState& held);

}  // namespace sim
