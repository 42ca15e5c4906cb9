// Standard error as a terminal, for the progress bar; one implementation per
// platform (terminal_posix.cpp, terminal_windows.cpp).
#pragma once

namespace cli {

// Whether standard error is a terminal that shows a line redrawn in place
// (carriage return, then "erase to the end of the line").
bool StandardErrorIsTerminal();

// The width of that terminal in characters, or `fallback` when it is unknown.
int TerminalColumns(int fallback);

}  // namespace cli
