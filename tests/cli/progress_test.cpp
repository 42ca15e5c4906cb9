// The progress bar's line: it always fits the terminal, with room for an echoed ^C.
#include "cli/progress.h"

#include <gtest/gtest.h>

namespace {

// Feeds one fixed moment, 25% done with 90 s left, to several terminal widths, giving up the bar
// first, then the estimate, then the tail of the figures. At 20 columns 16 characters remain, just
// enough for " 25%  t = 900 of".
TEST(ProgressBar, TheLineFitsEveryTerminalWidthAndDropsTheBarBeforeTheFigures) {
  struct Case {
    int columns;
    bool bar;
    const char* ends;  // how the line ends
  };
  const Case cases[] = {
      {120, true, " 25%  t = 900 of 3600 s, about 1 min 30 s left"},
      {60, false, " 25%  t = 900 of 3600 s, about 1 min 30 s left"},
      {30, false, " 25%  t = 900 of 3600 s"},
      {20, false, " 25%  t = 900 of"},
      {3, false, ""},
      {0, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.columns);
    const std::string line = cli::ProgressBar::Line(0.25, 900.0, 3600.0, 90.0, c.columns);
    // Widths 3 and 0 would make the limit negative; clamped to 0, it demands an empty line.
    EXPECT_LE(static_cast<int>(line.size()), std::max(c.columns - 4, 0));
    EXPECT_EQ(line.rfind("[#######          ", 0) == 0, c.bar) << line;
    EXPECT_TRUE(line.ends_with(c.ends)) << line;
  }
  EXPECT_EQ(cli::ProgressBar::Line(0.005, 18.0, 3600.0, -1.0, 80).find("left"), std::string::npos)
      << "no estimate before there is enough of the run to judge";
}

}  // namespace
