// A sweep's summary read back as columns: fields as the summary quotes them, numbers exact, texts kept.
#include "cli/sweep_table.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/cli/temp_folder.h"

namespace {

using cli_testing::TempFolder;

// Doubles are compared by their bits because == finds NaN unequal to itself and -0.0 equal to 0.0.
// It would fail on a correct NaN and miss a lost sign.
std::vector<std::uint64_t> Bits(const std::vector<double>& values) {
  std::vector<std::uint64_t> bits;
  for (const double value : values) bits.push_back(std::bit_cast<std::uint64_t>(value));
  return bits;
}

TEST(SweepTable, FieldsAreReadAsTheSummaryQuotesThemAndNumbersAreTheExactDoubles) {
  const TempFolder folder;
  // A string key whose values only partly look like numbers, a swept NaN,
  // statuses holding commas, doubled quotes and a line break, an empty metric.
  const std::filesystem::path summary = folder.Write("summary.csv",
                                                     "case,parameters.x,name,status,y.final\n"
                                                     "1,0.1,10,ok,-0\n"
                                                     "2,nan,\"a,b\",\"said \"\"no\"\"\nthen, stopped\",\n"
                                                     "3,-inf,x,ok,4.9406564584124654e-324\n");
  const cli::SummaryTable table = cli::ReadSummary(summary);
  ASSERT_EQ(table.columns.size(), 5U);
  // The quoted line break in the second status is part of its field, so the four lines of text
  // after the header make three rows.
  EXPECT_EQ(table.rows, 3U);
  // The second row counts as failed because its status is not \"ok\".
  EXPECT_EQ(table.failed, 1U);

  EXPECT_TRUE(table.columns[0].numeric);
  EXPECT_EQ(table.columns[0].numbers, (std::vector<double>{1, 2, 3}));
  // The texts nan and -inf count as numbers and leave the column numeric.
  EXPECT_TRUE(table.columns[1].numeric);
  EXPECT_EQ(Bits(table.columns[1].numbers),
            Bits({0.1, std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity()}));
  EXPECT_FALSE(table.columns[2].numeric) << "one of its values is no number";
  // One text value makes the whole column text, and 10 is then kept as written.
  EXPECT_EQ(table.columns[2].texts, (std::vector<std::string>{"10", "a,b", "x"}));
  EXPECT_FALSE(table.columns[3].numeric);
  EXPECT_EQ(table.columns[3].texts[1], "said \"no\"\nthen, stopped");
  EXPECT_TRUE(table.columns[4].numeric);
  // The empty metric of the failed case becomes NaN and does not turn the column into text. The
  // last value is the smallest positive double, which must not be rounded to zero or refused as
  // out of range.
  EXPECT_EQ(Bits(table.columns[4].numbers),
            Bits({-0.0, std::numeric_limits<double>::quiet_NaN(), 4.9406564584124654e-324}));
}

TEST(SweepTable, AFileThatIsNoSummaryIsRefused) {
  const TempFolder folder;
  // Refused in turn are an empty file, a header without the case and status columns, and a row
  // with two fields under a header of three.
  for (const char* text : {"", "time,y\n0,1\n", "case,status,y\n1,ok\n"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(cli::ReadSummary(folder.Write("other.csv", text)), std::runtime_error);
  }
}

}  // namespace
