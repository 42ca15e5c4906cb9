// Signals through POSIX handlers.
#include "cli/signals.h"

#include <signal.h>

#include <csignal>

namespace cli {

namespace {

// The handler records which signal came and raises a flag, which the run polls and exitStatus()
// later turns into a status. This state is file-wide because a handler receives no object, so a
// second watch would overwrite the saved dispositions. SIGPIPE is separate: its old disposition
// lives in the IgnoreSigpipe object.
std::atomic<bool> stopRequested{false};
volatile std::sig_atomic_t received = 0;
struct sigaction previousInterrupt, previousTerminate;

static_assert(std::atomic<bool>::is_always_lock_free, "the flag is set from a signal handler");

extern "C" void Request(int signal) {
  // Stored before the flag, so that exitStatus(), which tests the flag first, finds the number.
  received = signal;
  stopRequested.store(true);
}

}  // namespace

InterruptWatch::InterruptWatch() {
  // Cleared before the handlers are installed; afterwards it could erase a fresh request.
  stopRequested.store(false);
  received = 0;
  struct sigaction action {};
  action.sa_handler = Request;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked call returns, and the run notices
  sigaction(SIGINT, &action, &previousInterrupt);
  sigaction(SIGTERM, &action, &previousTerminate);
}

InterruptWatch::~InterruptWatch() {
  sigaction(SIGINT, &previousInterrupt, nullptr);
  sigaction(SIGTERM, &previousTerminate, nullptr);
}

const std::atomic<bool>* InterruptWatch::flag() const { return &stopRequested; }

int InterruptWatch::exitStatus() const {
  if (!stopRequested.load()) return 0;
  return 128 + (received == SIGTERM ? SIGTERM : SIGINT);
}

struct IgnoreSigpipe::Previous {
  struct sigaction action {};
};

IgnoreSigpipe::IgnoreSigpipe() : previous_(std::make_unique<Previous>()) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &previous_->action);
}

IgnoreSigpipe::~IgnoreSigpipe() { sigaction(SIGPIPE, &previous_->action, nullptr); }

}  // namespace cli
