// ARKODE's explicit Runge-Kutta stepper: ode45, ode23, and the fixed-step ode1 and ode4.
#include <arkode/arkode_erkstep.h>  // before arkode_butcher.h, which needs its <stdio.h>
// clang-format off
#include <arkode/arkode_butcher.h>
// clang-format on

#include <string>
#include <vector>

#include "sim/errors.h"
#include "sim/solver.h"
#include "sim/solver_table.h"
#include "sim/sundials_adapter.h"
#include "sim/sundials_handles.h"

namespace sim {

namespace {

struct ErkFree {
  void operator()(void* memory) const { ERKStepFree(&memory); }
};

struct TableFree {
  void operator()(ARKodeButcherTable table) const { ARKodeButcherTable_Free(table); }
};
using Table = std::unique_ptr<std::remove_pointer_t<ARKodeButcherTable>, TableFree>;

// Forward Euler and the classical fourth-order method: ARKODE has no table of
// either for explicit stepping, and a fixed step needs no embedding.
//
// ARKODE takes the last stage of a step as the first of the next when that
// stage sits at the end of the step (c = 1), which holds only for methods
// whose last stage is the new solution. The classical method's fourth stage
// is not, so it gets a fifth stage that is (weight 0: the result is the
// classical one), and the reuse is then right.
Table ForwardEulerTable() {
  double c[] = {0.0};
  double A[] = {0.0};
  double b[] = {1.0};
  return Table(ARKodeButcherTable_Create(1, 1, 0, c, A, b, nullptr));
}

Table ClassicalRungeKuttaTable() {
  const double w1 = 1.0 / 6.0, w2 = 1.0 / 3.0;
  double c[] = {0.0, 0.5, 0.5, 1.0, 1.0};
  double A[] = {0.0, 0.0, 0.0, 0.0, 0.0,  //
                0.5, 0.0, 0.0, 0.0, 0.0,  //
                0.0, 0.5, 0.0, 0.0, 0.0,  //
                0.0, 0.0, 1.0, 0.0, 0.0,  //
                w1,  w2,  w2,  w1,  0.0};
  double b[] = {w1, w2, w2, w1, 0.0};
  return Table(ARKodeButcherTable_Create(5, 4, 0, c, A, b, nullptr));
}

class ExplicitRungeKutta final : public Solver {
 public:
  ExplicitRungeKutta(const SolverSetup& setup, OdeSystem& system, std::span<const double> y0)
      : callbacks_(system, setup.rootCount, InfoOf(setup.settings.kind).messageName, &ERKStepGetCurrentTime),
        kind_(setup.settings.kind),
        fixed_(!IsVariableStep(kind_)),
        fixedStep_(setup.settings.fixedStep),
        linearDenseOutput_(InfoOf(kind_).method == SolverMethod::kEuler),
        rootCount_(setup.rootCount),
        rootsInUse_(setup.rootCount),
        t_(setup.t0) {
    context_ = sundials::MakeContext();
    y_ = sundials::MakeVector(y0, context_.get());
    scratch_ = sundials::MakeVector(y0, context_.get());
    memory_.reset(ERKStepCreate(&sundials::Callbacks::Rhs, setup.t0, y_.get(), context_.get()));
    if (!memory_) throw SimulationError("cannot create the explicit Runge-Kutta integrator");
    void* m = memory_.get();
    callbacks_.Attach(m);
    Check(ERKStepSetErrHandlerFn(m, &sundials::ErrorLog::Handler, &callbacks_.log()), "setting the error handler");
    Check(ERKStepSetUserData(m, &callbacks_), "setting user data");

    const SolverSettings& s = setup.settings;
    const auto variableStep = [&](ARKODE_ERKTableID table) {
      Check(ERKStepSetTableNum(m, table), "setting the Butcher table");
      Check(ERKStepSStolerances(m, s.relativeTolerance, s.absoluteTolerance), "setting tolerances");
      Check(ERKStepSetMaxStep(m, s.maxStep), "setting the maximum step");
    };
    const auto fixedStep = [&](Table table) {
      Check(ERKStepSetFixedStep(m, fixedStep_), "setting the fixed step");
      stepInUse_ = fixedStep_;
      Check(ERKStepSetTable(m, table.get()), "setting the Butcher table");
    };
    const SolverInfo& row = InfoOf(kind_);
    switch (row.method) {
      case SolverMethod::kDormandPrince:
        variableStep(ARKODE_DORMAND_PRINCE_7_4_5);  // not ARKODE's default fifth-order table
        break;
      case SolverMethod::kBogackiShampine:
        variableStep(ARKODE_BOGACKI_SHAMPINE_4_2_3);
        break;
      case SolverMethod::kEuler:
        fixedStep(ForwardEulerTable());
        break;
      case SolverMethod::kClassicalRungeKutta:
        fixedStep(ClassicalRungeKuttaTable());
        break;
      case SolverMethod::kBdf:
        throw SimulationError(std::string(row.name) + " is no explicit Runge-Kutta method");
    }
    // A cubic Hermite interpolant needs no extra derivative evaluations at
    // root-search points; the default higher degrees do.
    Check(ERKStepSetInterpolantDegree(m, 3), "setting the interpolant degree");
    if (rootCount_ > 0) {
      // All of them first: the warning setting needs the root finder's memory,
      // which a later count of 0 keeps.
      Check(ERKStepRootInit(m, rootCount_, &sundials::Callbacks::Roots), "setting the root functions");
      Check(ERKStepSetNoInactiveRootWarn(m), "silencing root warnings");
      TrackRoots();
    }
  }

  void Reset(double t, std::span<const double> y) override {
    if (rootCount_ > 0) TrackRoots();
    std::copy(y.begin(), y.end(), sundials::Elements(y_.get()).begin());
    // Reset, not ReInit: the step size the solver has reached carries over.
    stopTimeHeld_ = false;  // a restart clears ARKODE's stop time
    Check(ERKStepReset(memory_.get(), t, y_.get()), "restarting");
    t_ = t;
  }

  void SetStopTime(double t) override {
    if (stopTimeHeld_ && t == stopTime_) return;
    stopTime_ = t;
    // A fixed step cut short by ARKODE's own stop time gives a wrong last
    // step in this version; Step() shortens that step itself.
    if (!fixed_) Check(ERKStepSetStopTime(memory_.get(), t), "setting the stop time");
    stopTimeHeld_ = true;
  }

  StepResult Step(std::span<double> y) override {
    bool landing = false;
    if (fixed_) {
      const double remaining = stopTime_ - t_;
      landing = remaining <= fixedStep_ * (1.0 + 1e-9);
      const double h = landing ? remaining : fixedStep_;
      if (h != stepInUse_) Check(ERKStepSetFixedStep(memory_.get(), h), "setting the fixed step");
      stepInUse_ = h;
    }
    if (linearDenseOutput_) {
      const auto start = sundials::Elements(y_.get());
      stepStart_.assign(start.begin(), start.end());
      stepStartTime_ = t_;
    }
    double t = 0.0;
    callbacks_.log().Clear();
    const int flag = ERKStepEvolve(memory_.get(), stopTimeHint(), y_.get(), &t, ARK_ONE_STEP);
    Check(flag, "stepping");
    t_ = t;
    const auto values = sundials::Elements(y_.get());
    std::copy(values.begin(), values.end(), y.begin());
    // Only an ordinary step surely leaves the stop time set.
    stopTimeHeld_ = flag == ARK_SUCCESS && !landing;
    if (flag == ARK_ROOT_RETURN) return {StepEnd::kRoot, t};
    if (flag == ARK_TSTOP_RETURN || landing) return {StepEnd::kStopTime, landing ? stopTime_ : t};
    return {StepEnd::kStep, t};
  }

  void Interpolate(double t, std::span<double> y) override {
    // ARKODE's first, for every method: it refuses a time outside the step.
    Check(ERKStepGetDky(memory_.get(), t, 0, scratch_.get()), "interpolating");
    if (linearDenseOutput_) {
      // Euler's own continuous extension, y_n + (t - t_n) f(t_n, y_n): the
      // line to the step's end. ARKODE's interpolant of a first-order
      // method is a constant over the step.
      const auto end = sundials::Elements(y_.get());
      const double fraction = t_ == stepStartTime_ ? 1.0 : (t - stepStartTime_) / (t_ - stepStartTime_);
      for (std::size_t i = 0; i < y.size(); ++i) y[i] = stepStart_[i] + fraction * (end[i] - stepStart_[i]);
      return;
    }
    const auto values = sundials::Elements(scratch_.get());
    std::copy(values.begin(), values.end(), y.begin());
  }

  // The last request of a step is its last stage or the derivatives at its
  // end, which ARKODE keeps as the next step's first stage.
  bool CarriesOnlyTheLastDerivatives() const override { return true; }

  void RootsFound(std::span<int> found) override {
    Check(ERKStepGetRootInfo(memory_.get(), callbacks_.trackedRootInfo()), "reading the roots found");
    callbacks_.RootsFound(found);
  }

 private:
  // The root functions the system tracks from here on; ARKODE's root memory
  // is sized anew only when their number changes.
  void TrackRoots() {
    const int tracked = callbacks_.TrackRoots();
    if (tracked == rootsInUse_) return;
    Check(ERKStepRootInit(memory_.get(), tracked, &sundials::Callbacks::Roots), "setting the root functions");
    rootsInUse_ = tracked;
  }

  // ONE_STEP mode reads the output time only for the direction of integration.
  static double stopTimeHint() { return 1e300; }

  void Check(int flag, const char* what) { callbacks_.Check(flag, what); }

  sundials::Callbacks callbacks_;
  SolverKind kind_;
  bool fixed_;
  double fixedStep_;
  bool linearDenseOutput_;         // Euler: interpolated on the line from stepStart_ to the step's end
  std::vector<double> stepStart_;  // the state where the last step began
  double stepStartTime_ = 0.0;
  double stepInUse_ = 0.0;
  int rootCount_;
  int rootsInUse_;  // as ARKODE's root finder is set up
  double t_;  // where the last step ended or the last restart began
  double stopTime_ = 0.0;
  bool stopTimeHeld_ = false;  // ARKODE still has stopTime_ (SetStopTime again would change nothing)
  sundials::Context context_;
  sundials::Vector y_, scratch_;
  std::unique_ptr<void, ErkFree> memory_;  // freed before the vectors and the context
};

}  // namespace

std::unique_ptr<Solver> MakeExplicitRungeKutta(const SolverSetup& setup, OdeSystem& system,
                                               std::span<const double> y0) {
  return std::make_unique<ExplicitRungeKutta>(setup, system, y0);
}

}  // namespace sim
