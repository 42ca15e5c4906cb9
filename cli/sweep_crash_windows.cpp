// The crash report on Windows: the C runtime's signals, written with _write only.
#include "cli/sweep_crash.h"

#include <io.h>

#include <array>
#include <csignal>

namespace cli {

namespace {

// Writes one line, built from the running case's index and the signal, when a fatal signal
// arrives. The constructor installs the handler and keeps the earlier ones in g_previous, from
// which the destructor puts them back by the same index.
constexpr std::array kFatalSignals{SIGSEGV, SIGFPE, SIGILL, SIGABRT};
std::array<void (*)(int), kFatalSignals.size()> g_previous{};

void OnFatalSignal(int signal) {
  if (const std::size_t index = RunningCase(); index != kNoCase) {
    std::array<char, kCrashLineSize> line;
    const std::size_t size = CrashLine(index, signal, line);
    _write(2, line.data(), static_cast<unsigned>(size));
  }
  // With the default action in place, raising the signal again ends the process instead of coming
  // back here.
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

}  // namespace

CaseCrashReport::CaseCrashReport() {
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i) g_previous[i] = std::signal(kFatalSignals[i], OnFatalSignal);
}

CaseCrashReport::~CaseCrashReport() {
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i) std::signal(kFatalSignals[i], g_previous[i]);
}

}  // namespace cli
