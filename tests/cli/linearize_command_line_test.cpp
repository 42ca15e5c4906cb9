// plantsim linearize as a user runs it: its options reach the request, its errors the exit status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/plantsim_process.h"

namespace {

TEST(LinearizeCommandLine, OptionsReachThePointAndMistakesExitWithStatusTwo) {
  const std::string pid = std::string(PLANTSIM_SOURCE_DIR) + "/examples/twin_rotor_pid_elevation.toml";
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string out, err;  // what the stream holds
  };
  const Case cases[] = {
      {{"--state", "phi_e=0.17453292519943295", "--state", "rotor_e_lag=0.9", "--input", "rotor_e_cmd=6",
        "--outer-slope"},
       0,
       "  torque_e: inside its band (region 0), taken on its outer slope\n",
       ""},
      {{"--at", "1", "--set", "parameters.Block_A=0.5"}, 0, "TAVIRON linearized at t = 1\n", ""},
      {{"--state", "nope=1"}, 2, "", "plantsim: key '--state nope=1': the block has no state 'nope'; its states are"},
      {{"--at", "100"}, 2, "", "plantsim: key '--at': 100 lies outside the scenario's run, 0 to 20 s\n"},
      {{"--at", "5e-324"}, 0, "TAVIRON linearized at t = 0\n", ""},  // within the run's resolution: its start
      {{"--state", "rotor_e_lag=1e200"}, 1, "", "is inf at the operating point: there is no linear model there"},
      // The work limit counts the scenario's whole run; --max-steps lets a point early in a long one through.
      {{"--set", "stop_time=1e9", "--at", "1"}, 2, "", "more than the limit of 100000000; to allow more, pass --max-steps"},
      {{"--set", "stop_time=1e9", "--at", "1", "--max-steps", "1000000000000"}, 0, "TAVIRON linearized at t = 1\n", ""},
  };
  cli_testing::TempFolder folder;
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"linearize", pid};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const cli_testing::Outcome outcome = cli_testing::Plantsim(folder, arguments);
    SCOPED_TRACE(c.arguments.front() + " " + c.arguments.back());
    EXPECT_EQ(outcome.status, c.status) << outcome.err;
    EXPECT_NE(outcome.out.find(c.out), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.err.find(c.err), std::string::npos) << outcome.err;
    if (c.status != 0) {
      EXPECT_EQ(outcome.out, "");
    }
  }
}

}  // namespace
