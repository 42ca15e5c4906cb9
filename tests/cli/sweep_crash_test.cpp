// The crash report: a case that crashes its process is named before the process ends as the signal ends it.
#include "cli/sweep_crash.h"

#include <gtest/gtest.h>

#include <signal.h>

namespace {

TEST(SweepCrashDeathTest, ACrashInACaseNamesTheCaseAndEndsTheProcessByTheSignal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const int signal : {SIGSEGV, SIGFPE, SIGABRT}) {
    SCOPED_TRACE(signal);
    EXPECT_EXIT(
        {
          const cli::CaseCrashReport report;
          cli::CaseCrashReport::Running(41);
          raise(signal);
        },
        testing::KilledBySignal(signal), "plantsim: case 42 crashed the process \\(signal " + std::to_string(signal) + "\\)");
  }
  // Outside a case the signal ends the process without a report.
  EXPECT_EXIT(
      {
        const cli::CaseCrashReport report;
        cli::CaseCrashReport::Running(3);
        cli::CaseCrashReport::Idle();
        raise(SIGSEGV);
      },
      testing::KilledBySignal(SIGSEGV), "^$");
}

}  // namespace
