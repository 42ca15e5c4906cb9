// A write to a pipe whose reader went away as an error of that write, not the end of the process.
#pragma once

#include <signal.h>

namespace cli {

// While one exists, SIGPIPE is ignored, so such a write fails with EPIPE and
// the caller reports it. The previous disposition comes back afterwards.
class IgnoreSigpipe {
 public:
  IgnoreSigpipe();
  ~IgnoreSigpipe();
  IgnoreSigpipe(const IgnoreSigpipe&) = delete;
  IgnoreSigpipe& operator=(const IgnoreSigpipe&) = delete;

 private:
  struct sigaction previous_ {};
};

}  // namespace cli
