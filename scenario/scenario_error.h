// The error of a malformed scenario or command line: one line, exit status 2.
#pragma once

#include <stdexcept>

namespace scenario {

// what() is the whole line after "plantsim: ", for example
// "run.toml:12: key 'solver.rel_tol': expected a positive number, found -1".
class ScenarioError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace scenario
