// Waking a worker thread with a signal whose handler does nothing: the blocking call returns EINTR.
#include "cli/sweep_wake.h"

#include <pthread.h>
#include <signal.h>

namespace cli {

namespace {

// Ignored by default and sent by nothing else this command uses.
constexpr int kWakeSignal = SIGURG;
struct sigaction previous;

extern "C" void Woken(int) {}

}  // namespace

WorkerWake::WorkerWake() {
  struct sigaction action {};
  action.sa_handler = Woken;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: the call returns instead of waiting again
  sigaction(kWakeSignal, &action, &previous);
}

WorkerWake::~WorkerWake() { sigaction(kWakeSignal, &previous, nullptr); }

void WorkerWake::Wake(std::thread& thread) { pthread_kill(thread.native_handle(), kWakeSignal); }

}  // namespace cli
