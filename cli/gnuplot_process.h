// Starting gnuplot for the plot; one implementation per platform
// (gnuplot_process_posix.cpp, gnuplot_process_windows.cpp).
#pragma once

#include <string>

namespace cli {

struct GnuplotResult {
  bool succeeded = false;   // gnuplot ran and exited with status 0
  std::string lastMessage;  // gnuplot's last line on standard error
};

// Throws std::runtime_error, as RunGnuplot would, when the search path holds
// no gnuplot to start: a run checks before it starts that its plot can be drawn.
void CheckGnuplot();

// Runs gnuplot from the search path with `script` on its standard input and
// no argument; no text reaches a shell. Its standard error goes to a scratch
// file: warnings of a good run (a constant signal's "empty y range") are not
// the user's concern, the last line of a failed one is. Throws
// std::runtime_error when gnuplot cannot be started.
GnuplotResult RunGnuplot(const std::string& script);

}  // namespace cli
