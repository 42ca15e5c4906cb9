// The restart owed after a major step by its own facts: every combination that matters.
#include "sim/restart_decision.h"

#include <gtest/gtest.h>

namespace {

// Each row hands one set of facts to sim::PlanRestart with no solver or block running, so a row
// depends on nothing but its own facts. No row expects a restart and a derivative check together.
TEST(RestartDecision, OwedByTheBlockTheStatesOrAnEventAndByAnInputJumpUnlessTheDerivativesMayTell) {
  struct Case {
    const char* name;
    sim::MajorStepFacts facts;
    // An input jump at a time event gives restart; solverCarriesOnlyTheLastDerivatives turns that
    // into check, and adding resetRequested or endedAtEvent turns it back into restart.
    bool restart, check;
  };
  // Designated initializers must follow the member order of MajorStepFacts, so reordering its
  // fields breaks these rows.
  const Case cases[] = {
      {"nothing happened", {}, false, false},
      {"the block asked", {.resetRequested = true}, true, false},
      {"the states were written", {.statesWritten = true}, true, false},
      {"an event ended the step", {.endedAtEvent = true}, true, false},
      {"inputs moved, no time event: the block's to judge", {.inputsJumped = true}, false, false},
      {"a time event, inputs unchanged", {.timeEvent = true}, false, false},
      {"an input jumped at a time event", {.inputsJumped = true, .timeEvent = true}, true, false},
      {"an input jumped, the solver carries only its derivatives",
       {.inputsJumped = true, .timeEvent = true, .solverCarriesOnlyTheLastDerivatives = true},
       false,
       true},
      {"an input jumped and the block asked too",
       {.resetRequested = true, .inputsJumped = true, .timeEvent = true, .solverCarriesOnlyTheLastDerivatives = true},
       true,
       false},
      {"an input jumped at an event",
       {.endedAtEvent = true, .inputsJumped = true, .timeEvent = true, .solverCarriesOnlyTheLastDerivatives = true},
       true,
       false},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a mismatch.
  for (const Case& c : cases) {
    const sim::RestartPlan plan = sim::PlanRestart(c.facts);
    EXPECT_EQ(plan.restart, c.restart) << c.name;
    EXPECT_EQ(plan.checkDerivatives, c.check) << c.name;
  }
}

}  // namespace
