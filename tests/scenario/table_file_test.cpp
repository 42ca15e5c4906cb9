// Time tables read from CSV files: what is accepted, the message for each malformed file, and files that are no tables.
#include "scenario/table_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "tests/cli/temp_folder.h"

namespace {

using cli_testing::TempFolder;

// The end of the error text for reading `file`, or "accepted".
std::string ErrorOf(const std::filesystem::path& file, const std::optional<std::string>& column = std::nullopt,
                    double resolution = 0.0) {
  // Only TableFileError turns into text. Any other exception leaves this helper and fails the
  // calling test, so a wrong error type can't pass as a refusal.
  try {
    scenario::ReadTimeTable(file, column, resolution);
    return "accepted";
  } catch (const scenario::TableFileError& error) {
    return error.what();
  }
}

TEST(TimeTable, ReadsCommentsHeaderAndANamedColumn) {
  TempFolder folder;
  // The text mixes a comment, a blank line, spaces after commas, a signed exponent and one CRLF
  // ending, all of which the reader must tolerate.
  const auto file = folder.Write("t.csv",
                                 "# rotor commands\n"
                                 "time, elevation, azimuth\n"
                                 "\n"
                                 "0, 1.5, -2\n"
                                 "0.5,2,+3e-1\r\n");
  // With no column named, the values come from field 2, here elevation.
  const scenario::TimeTable second = scenario::ReadTimeTable(file, std::nullopt, 0.0);
  EXPECT_EQ(second.times, (std::vector<double>{0.0, 0.5}));
  EXPECT_EQ(second.values, (std::vector<double>{1.5, 2.0}));
  // The name matches although the header has a space before azimuth, and "+3e-1\r" must yield 0.3,
  // so neither the space nor the carriage return may count as part of a field.
  const scenario::TimeTable named = scenario::ReadTimeTable(file, "azimuth", 0.0);
  EXPECT_EQ(named.values, (std::vector<double>{-2.0, 0.3}));
}

TEST(TimeTable, NamesTheLineAndWhatIsWrong) {
  struct Case {
    const char* text;
    std::optional<std::string> column;
    const char* message;  // the end of the error text
  };
  const Case cases[] = {
      {"t,u\n0,1\n1,2\n1,3\n", std::nullopt, ":4: time 1 does not increase (after 1)"},
      {"t,u\n0,1\n2,2\n1,3\n", std::nullopt, ":4: time 1 does not increase (after 2)"},
      {"t,u\n0,1\n0.5,abc\n", std::nullopt, ":3: value 'abc' is not a number"},
      {"t,u\n0,1x\n", std::nullopt, ":2: value '1x' is not a number"},  // a typo in the first data row
      {"t,u\n0x,1\n", std::nullopt, ":2: time '0x' is not a number"},
      {"t,u,note\n0,1,fast\n", std::nullopt, ":2: field 3 'fast' is not a number"},
      {"t,u\n0,1\nnan,2\n", std::nullopt, ":3: time 'nan' is not a finite number"},
      {"t,u\n0,inf\n", std::nullopt, ":2: value 'inf' is not a finite number"},
      {"t,u\n0,1\n1\n", std::nullopt, ":3: 1 field(s), the value is in field 2"},
      {"t,u\n0,1\n", "v", ":1: no column named 'v' in the header"},
      {"t,u\n0,1\n", "t", ":1: column 't' is the time column"},
      // The first row is the header: a row of numbers there would be dropped.
      {"0,1\n1,2\n", std::nullopt,
       ":1: the first row is the header, which names the columns (such as time,value), "
       "but it holds only numbers"},
      {"# t, u\n\n0,1\n", std::nullopt,
       ":3: the first row is the header, which names the columns (such as "
       "time,value), but it holds only numbers"},
      {"1x,2\n", std::nullopt,
       ":1: the first row is the header, which names the columns (such as time,value), "
       "but '2' is a number; if the row is data, '1x' is not a number"},
      {"t,u\n", std::nullopt, "holds no rows of time and value below its header (line 1)"},
      {"# only a comment\n", std::nullopt, "holds no rows of time and value"},
      {"", std::nullopt, "holds no rows of time and value"},
      {"t,u\n0,1\n", "v\x1b[2J", ":1: no column named 'v\\x1b[2J' in the header"},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    const std::string error = ErrorOf(folder.Write("t.csv", c.text), c.column);
    // Only the end is compared, because the message begins with the path of a temporary folder.
    EXPECT_TRUE(error.ends_with(c.message)) << c.text << "\n" << error;
    // The last case puts a raw escape byte in the column name. The message must show it as the
    // four characters \x1b, so that printing the error can't send a control sequence to the
    // terminal.
    EXPECT_EQ(error.find('\x1b'), std::string::npos) << error;
  }
}

TEST(TimeTable, RefusesTimesCloserThanTheRunsResolution) {
  TempFolder folder;
  const auto file = folder.Write("t.csv", "time,value\n0,1\n1,2\n1.000000001,3\n");
  // As doubles, 1.000000001 - 1 is about 1.00000008e-9, just above this resolution, so the row
  // passes. At 1e-8 the same gap is ten times too small.
  EXPECT_EQ(ErrorOf(file, std::nullopt, 1e-9), "accepted");
  EXPECT_TRUE(
      ErrorOf(file, std::nullopt, 1e-8)
          .ends_with(
              "t.csv:4: time 1.000000001 is closer to the previous time 1 than the run's time resolution 1e-08 s"))
      << ErrorOf(file, std::nullopt, 1e-8);
}

TEST(TimeTable, ReadsOnlyRegularFilesWithinTheLimits) {
  TempFolder folder;
  std::filesystem::create_directory(folder / "sub");
  {
    // The inner scope closes the stream, which flushes the header to disk before the file is
    // resized.
    std::ofstream sparse(folder / "huge.csv");
    sparse << "time,value\n";
  }
  std::filesystem::resize_file(folder / "huge.csv", scenario::kTableSizeLimit + 1);  // sparse: takes no disk
  // "0,1" takes 3 characters, so limit - 2 spaces make a line of limit + 1, one too long without
  // counting the newline. With limit - 3 spaces the next file's line is exactly at the limit.
  const auto longLine =
      folder.Write("long.csv", "time,value\n0,1" + std::string(scenario::kTableLineLimit - 2, ' ') + "\n");
  const auto fitting =
      folder.Write("fits.csv", "time,value\n0,1" + std::string(scenario::kTableLineLimit - 3, ' ') + "\n");
  // A relative link target is resolved from the link's own folder, so this reaches the fits.csv
  // beside it.
  std::filesystem::create_symlink("fits.csv", folder / "link.csv");

  EXPECT_EQ(ErrorOf(fitting), "accepted");
  EXPECT_EQ(ErrorOf(folder / "link.csv"), "accepted") << "a link to a regular file is followed";
  const std::pair<std::filesystem::path, std::string> refused[] = {
      {folder / "sub", "sub' is a folder, not a file"},
      {"/dev/zero", "'/dev/zero' is a device, not a file"},
      {folder / "huge.csv", "huge.csv' is larger than 256 MiB"},
      {longLine, "long.csv:2: the line is longer than 64 KiB"},
      {folder / "missing.csv", "missing.csv': No such file or directory"},
  };
  for (const auto& [file, message] : refused) EXPECT_TRUE(ErrorOf(file).ends_with(message)) << ErrorOf(file);
}

TEST(TimeTable, RefusesAFifoWithoutBlocking) {
  TempFolder folder;
  const auto fifo = folder / "fifo.csv";
  // Opening a FIFO for reading normally waits until a writer opens it, and no writer exists here.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_symlink("fifo.csv", folder / "link.csv");
  for (const auto& file : {fifo, folder / "link.csv"}) {
    // The read runs on its own thread so that the test can time it out. The future's destructor
    // waits for that thread, so a reader left blocked would hang the test even after FAIL returns.
    auto reading = std::async(std::launch::async, [file] { return ErrorOf(file); });
    if (reading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      // Release the blocked reader by opening the other end, so that the test ends.
      const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      // A non-blocking open for writing fails when no reader has the FIFO open, hence the check.
      // Closing the writer gives the released reader end of file.
      if (writer >= 0) close(writer);
      FAIL() << "reading a FIFO blocked";
    }
    // get() also rethrows whatever ErrorOf did not catch on the other thread.
    EXPECT_TRUE(reading.get().ends_with("is a FIFO (named pipe), not a file")) << file;
  }
}

}  // namespace
