// Console control events through SetConsoleCtrlHandler.
#include "cli/signals.h"

#include <windows.h>

namespace cli {

namespace {

std::atomic<bool> stopRequested{false};
std::atomic<int> exitStatusOfRequest{0};

static_assert(std::atomic<bool>::is_always_lock_free, "the flag is set from the console's handler thread");

// Runs on a thread of its own that the console starts. Ctrl-C and Ctrl-Break
// count as an interrupt, closing the console, logging off and shutting down
// as a termination request. TRUE keeps the process alive, so the run ends at
// its next major step; for the last three the system ends it soon anyway.
BOOL WINAPI Request(DWORD event) {
  const bool interrupt = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
  exitStatusOfRequest.store(interrupt ? 130 : 143);
  stopRequested.store(true);
  return TRUE;
}

}  // namespace

InterruptWatch::InterruptWatch() {
  stopRequested.store(false);
  exitStatusOfRequest.store(0);
  SetConsoleCtrlHandler(Request, TRUE);
}

InterruptWatch::~InterruptWatch() { SetConsoleCtrlHandler(Request, FALSE); }

const std::atomic<bool>* InterruptWatch::flag() const { return &stopRequested; }

int InterruptWatch::exitStatus() const { return stopRequested.load() ? exitStatusOfRequest.load() : 0; }

// Windows raises no signal for a pipe whose reader went away: the write fails
// (EPIPE, EINVAL) and the caller reports it. Nothing to change.
struct IgnoreSigpipe::Previous {};

IgnoreSigpipe::IgnoreSigpipe() = default;

IgnoreSigpipe::~IgnoreSigpipe() = default;

}  // namespace cli
