// CVODE's variable-order BDF method with a dense Newton solver: the stiff option.
#include <cvode/cvode.h>
#include <cvode/cvode_ls.h>
#include <sunlinsol/sunlinsol_dense.h>
#include <sunmatrix/sunmatrix_dense.h>

#include "sim/errors.h"
#include "sim/solver.h"
#include "sim/solver_table.h"
#include "sim/sundials_adapter.h"
#include "sim/sundials_handles.h"

namespace sim {

namespace {

struct CvodeFree {
  void operator()(void* memory) const { CVodeFree(&memory); }
};

class Bdf final : public Solver {
 public:
  Bdf(const SolverSetup& setup, OdeSystem& system, std::span<const double> y0)
      : callbacks_(system, setup.rootCount, InfoOf(setup.settings.kind).messageName, &CVodeGetCurrentTime),
        rootCount_(setup.rootCount),
        rootsInUse_(setup.rootCount) {
    context_ = sundials::MakeContext();
    y_ = sundials::MakeVector(y0, context_.get());
    scratch_ = sundials::MakeVector(y0, context_.get());
    memory_.reset(CVodeCreate(CV_BDF, context_.get()));
    if (!memory_) throw SimulationError("cannot create the BDF integrator");
    void* m = memory_.get();
    callbacks_.Attach(m);
    Check(CVodeSetErrHandlerFn(m, &sundials::ErrorLog::Handler, &callbacks_.log()), "setting the error handler");
    Check(CVodeInit(m, &sundials::Callbacks::Rhs, setup.t0, y_.get()), "initialising");
    Check(CVodeSetUserData(m, &callbacks_), "setting user data");
    Check(CVodeSStolerances(m, setup.settings.relativeTolerance, setup.settings.absoluteTolerance),
          "setting tolerances");
    Check(CVodeSetMaxStep(m, setup.settings.maxStep), "setting the maximum step");
    const auto n = static_cast<sunindextype>(y0.size());
    matrix_.reset(SUNDenseMatrix(n, n, context_.get()));
    linearSolver_.reset(SUNLinSol_Dense(y_.get(), matrix_.get(), context_.get()));
    if (!matrix_ || !linearSolver_) throw SimulationError("cannot create the BDF linear solver");
    Check(CVodeSetLinearSolver(m, linearSolver_.get(), matrix_.get()), "attaching the linear solver");
    // Every restart begins at order 1 with the step the higher orders had
    // reached; give the error test room to cut it down to size.
    Check(CVodeSetMaxErrTestFails(m, 20), "setting the error test failures");
    if (rootCount_ > 0) {
      Check(CVodeRootInit(m, rootCount_, &sundials::Callbacks::Roots), "setting the root functions");
      Check(CVodeSetNoInactiveRootWarn(m), "silencing root warnings");
      TrackRoots();
    }
  }

  void Reset(double t, std::span<const double> y) override {
    // A BDF restart drops the history and the order; the step size it had
    // reached is still the best first guess.
    double h = 0.0;
    Check(CVodeGetCurrentStep(memory_.get(), &h), "reading the step size");
    if (rootCount_ > 0) TrackRoots();
    std::copy(y.begin(), y.end(), sundials::Elements(y_.get()).begin());
    stopTimeHeld_ = false;
    Check(CVodeReInit(memory_.get(), t, y_.get()), "restarting");
    Check(CVodeSetInitStep(memory_.get(), h), "setting the first step");
  }

  void SetStopTime(double t) override {
    if (stopTimeHeld_ && t == stopTime_) return;
    Check(CVodeSetStopTime(memory_.get(), t), "setting the stop time");
    stopTime_ = t;
    stopTimeHeld_ = true;
  }

  StepResult Step(std::span<double> y) override {
    double t = 0.0;
    callbacks_.log().Clear();
    const int flag = CVode(memory_.get(), 1e300, y_.get(), &t, CV_ONE_STEP);
    Check(flag, "stepping");
    // Only an ordinary step surely leaves the stop time set.
    stopTimeHeld_ = flag == CV_SUCCESS;
    const auto values = sundials::Elements(y_.get());
    std::copy(values.begin(), values.end(), y.begin());
    if (flag == CV_ROOT_RETURN) return {StepEnd::kRoot, t};
    if (flag == CV_TSTOP_RETURN) return {StepEnd::kStopTime, t};
    return {StepEnd::kStep, t};
  }

  void Interpolate(double t, std::span<double> y) override {
    Check(CVodeGetDky(memory_.get(), t, 0, scratch_.get()), "interpolating");
    const auto values = sundials::Elements(scratch_.get());
    std::copy(values.begin(), values.end(), y.begin());
  }

  void RootsFound(std::span<int> found) override {
    Check(CVodeGetRootInfo(memory_.get(), callbacks_.trackedRootInfo()), "reading the roots found");
    callbacks_.RootsFound(found);
  }

 private:
  // The root functions the system tracks from here on; CVODE's root memory
  // is sized anew only when their number changes.
  void TrackRoots() {
    const int tracked = callbacks_.TrackRoots();
    if (tracked == rootsInUse_) return;
    Check(CVodeRootInit(memory_.get(), tracked, &sundials::Callbacks::Roots), "setting the root functions");
    rootsInUse_ = tracked;
  }

  void Check(int flag, const char* what) { callbacks_.Check(flag, what); }

  sundials::Callbacks callbacks_;
  int rootCount_;
  int rootsInUse_;  // as CVODE's root finder is set up
  double stopTime_ = 0.0;
  bool stopTimeHeld_ = false;  // CVODE still has stopTime_ (SetStopTime again would change nothing)
  sundials::Context context_;
  sundials::Vector y_, scratch_;
  sundials::Matrix matrix_;
  sundials::LinearSolver linearSolver_;
  std::unique_ptr<void, CvodeFree> memory_;  // freed before what it uses
};

}  // namespace

std::unique_ptr<Solver> MakeBdf(const SolverSetup& setup, OdeSystem& system, std::span<const double> y0) {
  const SolverInfo& row = InfoOf(setup.settings.kind);
  if (row.method != SolverMethod::kBdf) throw SimulationError(std::string(row.name) + " is no BDF method");
  return std::make_unique<Bdf>(setup, system, y0);
}

}  // namespace sim
