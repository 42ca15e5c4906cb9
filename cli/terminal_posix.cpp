// The terminal on standard error, through isatty and TIOCGWINSZ.
#include "cli/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace cli {

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

int TerminalColumns(int fallback) {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return fallback;
}

}  // namespace cli
