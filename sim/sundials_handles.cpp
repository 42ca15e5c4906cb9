// SUNDIALS handle owners and error capture.
#include "sim/sundials_handles.h"

#include <algorithm>

#include <nvector/nvector_serial.h>

#include "sim/errors.h"
#include "sim/fixed_vector_ops.h"

namespace sim::sundials {

Context MakeContext() {
  SUNContext context = nullptr;
  if (SUNContext_Create(nullptr, &context) != 0 || context == nullptr) {
    throw SimulationError("cannot create a SUNDIALS context");
  }
  return Context(context);
}

Vector MakeVector(std::span<const double> values, SUNContext context) {
  // A zero-length serial vector is legal; SUNDIALS only needs one to exist.
  Vector vector(N_VNew_Serial(static_cast<sunindextype>(values.size()), context));
  if (!vector) throw SimulationError("cannot allocate a SUNDIALS vector");
  std::copy(values.begin(), values.end(), N_VGetArrayPointer(vector.get()));
  UseFixedLengthOps(vector.get());
  return vector;
}

void ErrorLog::Handler(int errorCode, const char* /*module*/, const char* /*function*/, char* message, void* log) {
  if (errorCode >= 0 || log == nullptr) return;  // warnings
  static_cast<ErrorLog*>(log)->last_ = message != nullptr ? message : "";
}

}  // namespace sim::sundials
