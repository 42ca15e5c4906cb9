// How the command meets signals: Ctrl-C and SIGTERM as a request to stop the
// run at its next major step, and a pipe whose reader went away as a write error.
#pragma once

#include <atomic>
#include <memory>

namespace cli {

// While an InterruptWatch exists, an interrupt (Ctrl-C) or termination request
// does not end the process: it sets a flag that the engine reads after each
// major step, so the run stops cleanly, removes its temporary files and keeps
// every earlier output. Blocking system calls return early (EINTR) instead of
// being restarted, so a wait on a FIFO or a slow write ends too. The previous
// dispositions come back when the watch ends. One watch at a time.
class InterruptWatch {
 public:
  InterruptWatch();
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

  const std::atomic<bool>* flag() const;
  bool requested() const { return flag()->load(); }
  // The exit status of a process ended by that signal: 130 for an interrupt,
  // 143 for a termination request, 0 while none arrived.
  int exitStatus() const;
};

// While one exists, SIGPIPE is ignored, so that a write to a pipe or FIFO
// whose reader went away fails with EPIPE and the caller reports it instead of
// the process ending. The previous disposition comes back afterwards.
class IgnoreSigpipe {
 public:
  IgnoreSigpipe();
  ~IgnoreSigpipe();
  IgnoreSigpipe(const IgnoreSigpipe&) = delete;
  IgnoreSigpipe& operator=(const IgnoreSigpipe&) = delete;

 private:
  struct Previous;
  std::unique_ptr<Previous> previous_;
};

}  // namespace cli
