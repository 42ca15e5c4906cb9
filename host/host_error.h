// The host's own failures (a module that will not load, a misuse of the instance API).
#pragma once

#include <stdexcept>

namespace host {

class HostError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace host
