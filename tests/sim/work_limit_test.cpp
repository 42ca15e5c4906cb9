// The work limit's count of recent major steps by cause, and its message.
#include "sim/work_limit.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Kind = sim::WorkLimitError::Cause;

TEST(RecentSteps, NamesTheCauseOfMostRecentStepsOverTheLastTwoWindows) {
  sim::RecentSteps steps(2, 3, 4);
  EXPECT_EQ(steps.MostSteps().cause, Kind::kSolverSteps);  // nothing counted: the solver's own steps
  for (int i = 0; i < 10; ++i) steps.Signal(2);
  for (int i = 0; i < 9; ++i) steps.Source(1);
  EXPECT_EQ(steps.MostSteps().cause, Kind::kZeroCrossing);
  EXPECT_EQ(steps.MostSteps().index, 2);
  for (int i = 0; i < 10; ++i) steps.Solver();
  EXPECT_EQ(steps.MostSteps().cause, Kind::kSolverSteps);  // a tie goes to the solver
  for (int i = 0; i < 11; ++i) steps.Pause();
  EXPECT_EQ(steps.MostSteps().cause, Kind::kPauses);
  EXPECT_EQ(steps.MostSteps().index, -1);
  // Two windows of a task's hits later, what came before them no longer counts.
  for (int i = 0; i < 2 * 4096; ++i) steps.Task(3);
  for (int i = 0; i < 4000; ++i) steps.Source(0);
  EXPECT_EQ(steps.MostSteps().cause, Kind::kSampleHits);
  EXPECT_EQ(steps.MostSteps().index, 3);
  for (int i = 0; i < 4096; ++i) steps.Source(0);
  EXPECT_EQ(steps.MostSteps().cause, Kind::kInputSource);
  EXPECT_EQ(steps.MostSteps().index, 0);
}

TEST(RecentSteps, TheMessageNamesTheLimitTheTimeAndTheCause) {
  try {
    sim::ThrowWorkLimit({Kind::kSampleHits, 1}, 1000, 2.5, 10.0, {0.001, 0.0}, 0.2);
  } catch (const sim::WorkLimitError& error) {
    EXPECT_EQ(std::string(error.what()),
              "the run reached the limit of 1000 major steps at t = 2.5 of 10; most of the recent ones were hits of "
              "the sample time [0.001, 0]");
    EXPECT_EQ(error.index(), 1);
    EXPECT_EQ(error.rate().period, 0.001);
    EXPECT_TRUE(error.atRunTime());
  }
}

}  // namespace
