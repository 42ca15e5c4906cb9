// The progress bar over a sweep's cases: it fits every terminal and estimates only with cases to judge by.
#include <gtest/gtest.h>

#include <algorithm>

#include "cli/progress.h"

namespace {

TEST(SweepProgress, TheLineFitsEveryWidthAndDropsTheBarBeforeTheFigures) {
  struct Case {
    int columns;
    bool bar;
    const char* ends;
  };
  const Case cases[] = {
      {120, true, " 25%  64 of 256 cases, 12.5 per second, about 16 s left"},
      {70, false, " 25%  64 of 256 cases, 12.5 per second, about 16 s left"},
      {44, false, " 25%  64 of 256 cases, 12.5 per second"},
      {10, false, " 25%  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.columns);
    const std::string line = cli::CaseProgress::Line(64, 256, 12.5, 15.36, c.columns);
    EXPECT_LE(static_cast<int>(line.size()), std::max(c.columns - 4, 0));
    EXPECT_EQ(line.rfind("[#######   ", 0) == 0, c.bar) << line;
    EXPECT_TRUE(line.ends_with(c.ends)) << line;
  }
  EXPECT_EQ(cli::CaseProgress::Line(1, 256, 3.0, -1.0, 120).find("left"), std::string::npos);
}

}  // namespace
