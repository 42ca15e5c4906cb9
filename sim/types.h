// The engine's shared vocabulary: solver kinds and settings, sample times.
#pragma once

namespace sim {

// One per row of the solver table (sim/solver_table.h), in its order.
enum class SolverKind { kOde45, kOde23, kBdf, kOde1, kOde4 };

// The integration method of a row of the solver table; each row has its own,
// and each adapter selects its method by it, so that a new row cannot run
// another row's method unnoticed.
enum class SolverMethod { kDormandPrince, kBogackiShampine, kBdf, kEuler, kClassicalRungeKutta };

struct SolverSettings {
  SolverKind kind = SolverKind::kOde45;
  double relativeTolerance = 1e-3;
  double absoluteTolerance = 1e-6;
  double maxStep = 0.0;    // 0: (stop - start) / 50
  double fixedStep = 0.0;  // fixed-step solvers; 0: (stop - start) / 50
};

// A sample time: period 0 is continuous; offset 1 with period 0 is continuous
// but fixed in minor steps.
struct SampleTime {
  double period = 0.0;
  double offset = 0.0;
};

}  // namespace sim
