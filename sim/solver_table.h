// The solvers a run can choose: each one's names, step kind, help line and adapter.
//
// Adding a solver is one SolverKind, one SolverMethod, one row of the table
// and its adapter's case for the method; the engine, the scenario reader, the
// command's help and the tests all read the row.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "sim/types.h"

namespace sim {

class OdeSystem;
class Solver;
struct SolverSetup;

using SolverFactory = std::unique_ptr<Solver> (*)(const SolverSetup& setup, OdeSystem& system,
                                                  std::span<const double> y0);

struct SolverInfo {
  SolverKind kind;
  SolverMethod method;           // what the adapter integrates with; no two rows share one
  std::string_view name;         // as scenarios and the command line spell it
  std::string_view messageName;  // as the solver's failure messages name it
  bool variableStep;             // else it steps by SolverSettings::fixedStep
  std::string_view help;         // one line, after the name
  SolverFactory makeAdapter;     // for a system with states
};

// Every solver, in SolverKind's order.
std::span<const SolverInfo> Solvers();

const SolverInfo& InfoOf(SolverKind kind);
// The solver a user names; null for a name not in the table.
const SolverInfo* FindSolver(std::string_view name);
inline bool IsVariableStep(SolverKind kind) { return InfoOf(kind).variableStep; }

// The names in table order, joined by ", ".
std::string SolverNames();

}  // namespace sim
