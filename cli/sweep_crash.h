// Naming the case when one crashes the process: the sweep then ends, but never silently.
//
// The handler is the platform's (sweep_crash_posix.cpp, sweep_crash_windows.cpp);
// the case each thread runs and the report's line are shared (sweep_crash.cpp).
#pragma once

#include <cstddef>
#include <span>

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

inline constexpr std::size_t kNoCase = ~std::size_t{0};
inline constexpr std::size_t kCrashLineSize = 96;

// The calling thread's case, kNoCase when it runs none.
std::size_t RunningCase();

// The report's line for the case at `index` ending in a newline, written into
// `line` without allocating or locking (a signal handler calls it); returns its length.
std::size_t CrashLine(std::size_t index, int signal, std::span<char, kCrashLineSize> line);

}  // namespace cli
