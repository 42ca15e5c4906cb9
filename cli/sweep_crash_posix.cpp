// The crash report on POSIX systems: a signal handler that writes with write(2) only.
#include "cli/sweep_crash.h"

#include <signal.h>
#include <unistd.h>

#include <array>

namespace cli {

namespace {

constexpr std::array kFatalSignals{SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
std::array<struct sigaction, kFatalSignals.size()> g_previous{};

void OnFatalSignal(int signal) {
  if (const std::size_t index = RunningCase(); index != kNoCase) {
    std::array<char, kCrashLineSize> line;
    const std::size_t size = CrashLine(index, signal, line);
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, line.data(), size);
  }
  // The default action ends the process with this signal, as without the report.
  ::signal(signal, SIG_DFL);
  raise(signal);
}

}  // namespace

CaseCrashReport::CaseCrashReport() {
  struct sigaction action{};
  action.sa_handler = OnFatalSignal;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i) sigaction(kFatalSignals[i], &action, &g_previous[i]);
}

CaseCrashReport::~CaseCrashReport() {
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i) sigaction(kFatalSignals[i], &g_previous[i], nullptr);
}

}  // namespace cli
