// The table of solvers.
#include "sim/solver_table.h"

#include <cstddef>

#include "sim/errors.h"
#include "sim/solver.h"

namespace sim {

namespace {

// Lookups by kind index this array directly and lookups by name scan it; both hand out references
// or pointers into it, valid for the whole program. Two compile-time checks guard the row order
// and the distinct methods, so a misplaced or repeated row stops the build.
constexpr SolverInfo kSolvers[] = {
    {SolverKind::kOde45, SolverMethod::kDormandPrince, "ode45", "ode45", true, "Dormand-Prince",
     &MakeExplicitRungeKutta},
    {SolverKind::kOde23, SolverMethod::kBogackiShampine, "ode23", "ode23", true, "Bogacki-Shampine",
     &MakeExplicitRungeKutta},
    {SolverKind::kBdf, SolverMethod::kBdf, "bdf", "BDF", true, "stiff", &MakeBdf},
    {SolverKind::kOde1, SolverMethod::kEuler, "ode1", "ode1", false, "Euler, fixed step", &MakeExplicitRungeKutta},
    {SolverKind::kOde4, SolverMethod::kClassicalRungeKutta, "ode4", "ode4", false, "Runge-Kutta, fixed step",
     &MakeExplicitRungeKutta},
};

constexpr bool InKindOrder() {
  for (std::size_t i = 0; i < std::size(kSolvers); ++i) {
    // InfoOf indexes by the enumerator's value, so a row out of place would return another
    // solver's settings.
    if (static_cast<std::size_t>(kSolvers[i].kind) != i) return false;
  }
  return true;
}
static_assert(InKindOrder(), "row k of the solver table is SolverKind k");

constexpr bool MethodsDistinct() {
  for (std::size_t i = 0; i < std::size(kSolvers); ++i) {
    // Stopping below i compares each pair once and no row with itself.
    for (std::size_t j = 0; j < i; ++j) {
      if (kSolvers[i].method == kSolvers[j].method) return false;
    }
  }
  return true;
}
static_assert(MethodsDistinct(), "each row of the solver table has a method of its own");

}  // namespace

std::span<const SolverInfo> Solvers() { return kSolvers; }

const SolverInfo& InfoOf(SolverKind kind) {
  const auto row = static_cast<std::size_t>(kind);
  // The unsigned cast makes a negative kind huge, so this one bound rejects both ends.
  if (row >= std::size(kSolvers)) throw SimulationError("no solver of kind " + std::to_string(row));
  return kSolvers[row];
}

// The match is exact and ignores messageName: "bdf" finds its row, "BDF" gives null.
const SolverInfo* FindSolver(std::string_view name) {
  for (const SolverInfo& solver : kSolvers) {
    if (solver.name == name) return &solver;
  }
  return nullptr;
}

std::string SolverNames() {
  std::string names;
  for (const SolverInfo& solver : kSolvers) {
    if (!names.empty()) names += ", ";
    names += solver.name;
  }
  return names;
}

}  // namespace sim
