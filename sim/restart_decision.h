// Whether the solver restarts after a major step, as far as the step's own
// facts decide it, before any evaluation: a function of those facts alone.
//
// A restart throws away what the solver carries (its last derivatives, its
// error history) and is owed wherever the solution or its derivatives jump:
// the block asked for it, the major step wrote the states, or the step ended
// at a located event. An input that jumps at a time event (a step, a
// controller's new output) is such a jump too, unless the solver carries
// nothing but the last derivatives and those are the same with the new
// input (a command inside a dead band), which the engine then checks.
// Beyond these, the engine restarts when the step moved a decision that the
// root finder's signals show.
#pragma once

namespace sim {

struct MajorStepFacts {
  bool resetRequested = false;  // the block asked for a solver reset
  bool statesWritten = false;   // the major step wrote the continuous states
  bool endedAtEvent = false;    // a root, a signal leaving zero, or a step short of a time event
  bool inputsJumped = false;    // an input took a new value in this major step
  bool timeEvent = false;       // a sample hit, a source's breakpoint or a caller's input
  bool solverCarriesOnlyTheLastDerivatives = false;
};

struct RestartPlan {
  bool restart = false;           // whatever the evaluations show
  bool checkDerivatives = false;  // restart unless the derivatives where the solver stands are the same
};

inline RestartPlan PlanRestart(const MajorStepFacts& facts) {
  const bool owed = facts.resetRequested || facts.statesWritten || facts.endedAtEvent;
  const bool inputJump = facts.inputsJumped && facts.timeEvent;
  const bool check = inputJump && !owed && facts.solverCarriesOnlyTheLastDerivatives;
  return {owed || (inputJump && !check), check};
}

}  // namespace sim
