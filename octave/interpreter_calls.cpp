// Octave's error, feval and nargin called through its C++ interface.
#include "octave/interpreter_calls.h"

#include <octave/builtin-defun-decls.h>
#include <octave/error.h>
#include <octave/interpreter.h>
#include <octave/mxarray.h>
// After the whole mxArray class: MX_HAS_INTERLEAVED_COMPLEX, as the gateways are built.
#include <octave/mexproto.h>
#include <octave/parse.h>

#include <algorithm>

namespace octave_gateway {

// Raises errors and calls a user's controller function directly through the interpreter, without
// going through the mex functions. A controller is asked once, when built, how many arguments it
// takes, and that decides whether a state travels with its calls. Each stateful call passes in the
// state the previous one returned, so the order of calls matters.
void RaiseOctaveError(const std::string& identifier, const std::string& message) {
  error_with_id(identifier.c_str(), "%s", message.c_str());
}

struct Controller::Function {
  octave_value handle;
  octave_value state;
  bool stateful = false;
};

Controller::Controller(const void* handle, const void* state) : function_(std::make_unique<Function>()) {
  function_->handle = mxArray::as_octave_value(static_cast<const mxArray*>(handle));
  // Without a starting state the controller's first call gets an empty matrix.
  function_->state = state != nullptr ? mxArray::as_octave_value(static_cast<const mxArray*>(state)) : Matrix();
  octave::interpreter& interpreter = *octave::interpreter::the_interpreter();
  // Three or more declared arguments, as in f(t, y, s), make the controller stateful. A function
  // with varargin reports a negative count and so is called without state.
  function_->stateful = Fnargin(interpreter, octave_value_list(function_->handle), 1)(0).double_value() >= 3.0;
}

// Defined here because the unique_ptr needs the complete Function type to delete it.
Controller::~Controller() = default;

std::vector<double> Controller::Call(double t, std::span<const double> outputs, std::size_t driven) {
  Matrix y(1, static_cast<octave_idx_type>(outputs.size()));
  std::copy(outputs.begin(), outputs.end(), y.fortran_vec());
  octave_value_list in;
  in.append(octave_value(t));
  in.append(octave_value(y));
  if (function_->stateful) in.append(function_->state);
  // The second result is requested only from a stateful controller, so a function with a single
  // output works without one.
  const octave_value_list out = octave::feval(function_->handle, in, function_->stateful ? 2 : 1);
  if (function_->stateful) function_->state = out.length() > 1 ? out(1) : octave_value(Matrix());  // none: []

  const octave_value answer = out.length() > 0 ? out(0) : octave_value();
  // Tested before the type and count, so [] is accepted whatever number of inputs is driven; the
  // state returned with it has already been kept.
  if (answer.is_defined() && answer.isempty()) return {};
  if (!answer.is_defined() || !answer.is_double_type() || answer.iscomplex() || answer.issparse() ||
      static_cast<std::size_t>(answer.numel()) != driven) {
    RaiseOctaveError("plantsim:controller", "the controller must return " + std::to_string(driven) +
                                                " real double value(s), one per driven input, or []");
  }
  const NDArray values = answer.array_value();
  return std::vector<double>(values.data(), values.data() + driven);
}

// Each call allocates a new array, which the caller has to release.
void* Controller::State() const { return new mxArray(MX_HAS_INTERLEAVED_COMPLEX != 0, function_->state); }

}  // namespace octave_gateway
