// The crash report: a signal handler that writes with write(2) only.
#include "cli/sweep_crash.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <cstring>

namespace cli {

namespace {

constexpr std::array kFatalSignals{SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr std::size_t kNoCase = ~std::size_t{0};

thread_local std::size_t t_case = kNoCase;
std::array<struct sigaction, kFatalSignals.size()> g_previous{};

// Decimal digits of `value` into `end`, backwards; returns the first digit.
char* Digits(std::size_t value, char* end) {
  do {
    *--end = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return end;
}

void Append(char*& at, const char* text, std::size_t size) {
  std::memcpy(at, text, size);
  at += size;
}

void OnFatalSignal(int signal) {
  const std::size_t index = t_case;
  if (index != kNoCase) {
    char line[128];
    char number[24];
    char* at = line;
    constexpr char kHead[] = "plantsim: case ";
    constexpr char kMiddle[] = " crashed the process (signal ";
    Append(at, kHead, sizeof kHead - 1);
    char* first = Digits(index + 1, number + sizeof number);
    Append(at, first, static_cast<std::size_t>(number + sizeof number - first));
    Append(at, kMiddle, sizeof kMiddle - 1);
    first = Digits(static_cast<std::size_t>(signal), number + sizeof number);
    Append(at, first, static_cast<std::size_t>(number + sizeof number - first));
    Append(at, ")\n", 2);
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, line, static_cast<std::size_t>(at - line));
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

void CaseCrashReport::Running(std::size_t index) { t_case = index; }
void CaseCrashReport::Idle() { t_case = kNoCase; }

}  // namespace cli
