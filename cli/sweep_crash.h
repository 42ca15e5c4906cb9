// Naming the case when one crashes the process: the sweep then ends, but never silently.
#pragma once

#include <cstddef>

namespace cli {

// While one exists, a fatal signal raised by a case (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGABRT) first prints "plantsim: case N crashed the process
// (signal S)" and then ends the process as the signal would have. One at a time.
class CaseCrashReport {
 public:
  CaseCrashReport();
  ~CaseCrashReport();
  CaseCrashReport(const CaseCrashReport&) = delete;
  CaseCrashReport& operator=(const CaseCrashReport&) = delete;

  // The case the calling thread runs from now on (its index in the plan), or none.
  static void Running(std::size_t index);
  static void Idle();
};

}  // namespace cli
