// Waking the sweep's worker threads out of a blocking system call when the sweep is asked to stop.
#pragma once

#include <thread>

namespace cli {

// A stop request reaches the thread the system delivers the signal to: the
// main thread's blocking calls return early (see InterruptWatch), but a worker
// that waits to open a FIFO for a saved run, or to write to a full pipe, would
// wait on. While a WorkerWake exists, Wake(thread) makes such a call of that
// thread return with an error, which the worker reports as its output's
// failure; a thread in no blocking call is not disturbed. A call entered just
// after a wake is not reached, so the caller repeats the wake until the
// thread ends. One at a time.
class WorkerWake {
 public:
  WorkerWake();
  ~WorkerWake();
  WorkerWake(const WorkerWake&) = delete;
  WorkerWake& operator=(const WorkerWake&) = delete;

  void Wake(std::thread& thread);
};

}  // namespace cli
