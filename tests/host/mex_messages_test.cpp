#include "host/mex_messages.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

TEST(MexMessages, EachThreadKeepsItsOwnMessagesUntilTheyAreTaken) {
  mexErrMsgTxt("main thread's error");
  std::string workerError;
  std::vector<std::string> workerWarnings;
  std::string workerErrorTakenTwice = "not taken";
  // A thread that reports, takes and ends, as each sweep worker does with its
  // block's registration; its messages never reach the main thread's slot.
  std::thread worker([&] {
    mexWarnMsgTxt("first");
    mexErrMsgTxt("worker's error");
    mexWarnMsgTxt(nullptr);
    workerError = host::TakeMexError();
    workerErrorTakenTwice = host::TakeMexError();
    workerWarnings = host::TakeMexWarnings();
  });
  worker.join();
  EXPECT_EQ(workerError, "worker's error");
  EXPECT_EQ(workerErrorTakenTwice, "");
  EXPECT_EQ(workerWarnings, (std::vector<std::string>{"first", ""}));
  EXPECT_EQ(host::TakeMexError(), "main thread's error");
  EXPECT_EQ(host::TakeMexError(), "");
  EXPECT_TRUE(host::TakeMexWarnings().empty());
}

}  // namespace
