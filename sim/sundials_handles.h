// Owners of SUNDIALS handles (context, vectors, matrices, linear solvers) and
// the capture of SUNDIALS' error messages.
#pragma once

#include <memory>
#include <span>
#include <string>

#include <sundials/sundials_context.h>
#include <sundials/sundials_linearsolver.h>
#include <sundials/sundials_matrix.h>
#include <sundials/sundials_nvector.h>
#include <nvector/nvector_serial.h>

namespace sim::sundials {

struct ContextFree {
  void operator()(SUNContext context) const { SUNContext_Free(&context); }
};
struct VectorDestroy {
  void operator()(N_Vector vector) const { N_VDestroy(vector); }
};
struct MatrixDestroy {
  void operator()(SUNMatrix matrix) const { SUNMatDestroy(matrix); }
};
struct LinearSolverFree {
  void operator()(SUNLinearSolver solver) const { SUNLinSolFree(solver); }
};

using Context = std::unique_ptr<std::remove_pointer_t<SUNContext>, ContextFree>;
using Vector = std::unique_ptr<std::remove_pointer_t<N_Vector>, VectorDestroy>;
using Matrix = std::unique_ptr<std::remove_pointer_t<SUNMatrix>, MatrixDestroy>;
using LinearSolver = std::unique_ptr<std::remove_pointer_t<SUNLinearSolver>, LinearSolverFree>;

Context MakeContext();

// A serial vector holding `values`, with operations specialised for short
// fixed lengths (see fixed_vector_ops.h); its clones inherit them.
Vector MakeVector(std::span<const double> values, SUNContext context);

// Every vector of these integrators is serial (MakeVector's and SUNDIALS' clones
// of it), so its data are read from the serial content directly: the generic
// accessors cost two calls through the operation table each.
inline std::span<double> Elements(N_Vector vector) {
  return {NV_DATA_S(vector), static_cast<std::size_t>(NV_LENGTH_S(vector))};
}

// Keeps the last error message SUNDIALS reported for one integrator, instead
// of the default printing to stderr. Warnings are dropped.
class ErrorLog {
 public:
  static void Handler(int errorCode, const char* module, const char* function, char* message, void* log);
  const std::string& last() const { return last_; }
  void Clear() { last_.clear(); }

 private:
  std::string last_;
};

}  // namespace sim::sundials
