// Time tables read from CSV files: what is accepted, and the message for each malformed file.
#include "cli/table_file.h"

#include <gtest/gtest.h>

#include "tests/cli/temp_folder.h"

namespace {

TEST(TimeTable, ReadsCommentsHeaderAndANamedColumn) {
  cli_testing::TempFolder folder;
  const auto file = folder.Write("t.csv",
                                 "# rotor commands\n"
                                 "time, elevation, azimuth\n"
                                 "\n"
                                 "0, 1.5, -2\n"
                                 "0.5,2,+3e-1\r\n");
  // With no column named, the values come from the second field, here elevation.
  const cli::TimeTable second = cli::ReadTimeTable(file, std::nullopt);
  EXPECT_EQ(second.times, (std::vector<double>{0.0, 0.5}));
  EXPECT_EQ(second.values, (std::vector<double>{1.5, 2.0}));
  // The header lookup has to match despite the space after the comma, and the last row's "+3e-1"
  // has to read as 0.3 despite its plus sign and the carriage return behind it.
  const cli::TimeTable named = cli::ReadTimeTable(file, "azimuth");
  EXPECT_EQ(named.values, (std::vector<double>{-2.0, 0.3}));
}

TEST(TimeTable, NamesTheLineAndWhatIsWrong) {
  struct Case {
    const char* text;
    std::optional<std::string> column;
    const char* message;  // the end of the error text
  };
  const Case cases[] = {
      {"0,1\n1,2\n1,3\n", std::nullopt, "line 3: time 1 does not increase (after 1)"},
      {"0,1\n2,2\n1,3\n", std::nullopt, "line 3: time 1 does not increase (after 2)"},
      {"t,u\n0,1\n0.5,abc\n", std::nullopt, "line 3: value 'abc' is not a finite number"},
      {"0,1\nnan,2\n", std::nullopt, "line 2: time 'nan' is not a finite number"},
      {"0,1\n1\n", std::nullopt, "line 2: 1 field(s), the value is in field 2"},
      {"t,u\n0,1\n", "v", "line 1: no column named 'v' in the header"},
      {"0,1\n", "u", "line 1: no header row to find column 'u' in"},
      {"# only a comment\n", std::nullopt, "holds no rows of time and value"},
  };
  for (const Case& c : cases) {
    cli_testing::TempFolder folder;
    const auto file = folder.Write("t.csv", c.text);
    try {
      cli::ReadTimeTable(file, c.column);
      // This failure is not fatal, so the remaining cases still run.
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const cli::TableFileError& error) {
      EXPECT_TRUE(std::string(error.what()).ends_with(c.message)) << error.what();
    }
  }
  // The folder exists but nothing is written to it, so an absent file must raise the same error
  // type as a malformed one.
  cli_testing::TempFolder folder;
  EXPECT_THROW(cli::ReadTimeTable(folder / "missing.csv", std::nullopt), cli::TableFileError);
}

}  // namespace
