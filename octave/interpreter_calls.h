// What the gateways ask of Octave's interpreter itself, never of a function
// found on the user's path: a user's own error, feval or nargin there could
// return where Octave's raises, or answer something else.
//
// Octave's mex.h makes mxArray an alias of void, its interpreter's headers a
// class: the arrays here are void pointers (mxArray pointers), so that the
// gateways and this file's implementation, which includes no mex.h, agree.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace octave_gateway {

// Raises an Octave error with this identifier and exactly this message (no prefix).
[[noreturn]] void RaiseOctaveError(const std::string& identifier, const std::string& message);

// A closed loop's controller, a function handle, with the state it carries.
class Controller {
 public:
  // `handle`: the function handle's array; `state`: the first state's (null: []).
  Controller(const void* handle, const void* state);
  ~Controller();
  Controller(const Controller&) = delete;
  Controller& operator=(const Controller&) = delete;

  // u = controller(t, y), or [u, state] = controller(t, y, state) when it
  // takes three arguments, y the outputs as a row. Returns u: `driven` real
  // doubles, or nothing for [] (no change); any other answer raises
  // plantsim:controller.
  std::vector<double> Call(double t, std::span<const double> outputs, std::size_t driven);

  // The state now, as a new array.
  void* State() const;

 private:
  struct Function;
  std::unique_ptr<Function> function_;
};

}  // namespace octave_gateway
