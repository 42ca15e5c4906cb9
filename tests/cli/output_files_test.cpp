// The CSV log and the plot: complete files or none, the old file kept when a run fails.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "cli/csv_writer.h"
#include "cli/plot.h"
#include "tests/cli/temp_folder.h"

namespace {

using cli_testing::ReadText;
using cli_testing::TempFolder;

std::size_t FilesIn(const std::filesystem::path& folder) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
  return count;
}

TEST(CsvWriter, WritesRowsThatReadBackAsTheSameDoubles) {
  TempFolder folder;
  const auto path = folder / "run.csv";
  cli::CsvWriter csv(path, {"time", "a", "b", "x"});
  const double outputs[] = {0.1, -1e-300};
  const double states[] = {std::numeric_limits<double>::quiet_NaN()};
  csv.Record(0.0, outputs, states);
  csv.Record(1.0 / 3.0, outputs, states);
  csv.Commit();
  EXPECT_EQ(ReadText(path), "time,a,b,x\n0,0.1,-1e-300,nan\n0.3333333333333333,0.1,-1e-300,nan\n");
  const double tooFew[] = {1.0};
  EXPECT_THROW(csv.Record(2.0, tooFew, {}), std::logic_error);
}

TEST(CsvWriter, AnUnfinishedFileNeverReplacesTheOldOne) {
  TempFolder folder;
  const auto path = folder.Write("run.csv", "the old results\n");
  {
    cli::CsvWriter csv(path, {"time", "y"});
    const double outputs[] = {1.0};
    for (int i = 0; i < 100000; ++i) csv.Record(i, outputs, {});  // well past the first flush
    EXPECT_EQ(ReadText(path), "the old results\n");
  }  // the run failed: no Commit()
  EXPECT_EQ(ReadText(path), "the old results\n");
  EXPECT_EQ(FilesIn(folder.path()), 1U) << "the temporary file is left behind";

  cli::CsvWriter csv(path, {"time", "y"});
  csv.Commit();
  EXPECT_EQ(ReadText(path), "time,y\n");
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_NE(info.st_mode & S_IRGRP, 0U) << "the file keeps the temporary file's private mode";
}

TEST(CsvWriter, CreatesMissingFoldersAndNamesAnUnwritableOne) {
  TempFolder folder;
  cli::CsvWriter csv(folder / "a/b/run.csv", {"time"});
  csv.Commit();
  EXPECT_TRUE(std::filesystem::exists(folder / "a/b/run.csv"));
  folder.Write("file", "");
  try {
    cli::CsvWriter blocked(folder / "file/run.csv", {"time"});
    FAIL() << "wrote below a plain file";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("file/run.csv"), std::string::npos) << error.what();
  }
}

TEST(Plot, QuotesFileNamesSoNoTextEscapesTheScript) {
  EXPECT_EQ(cli::GnuplotQuote("it's; system('x')"), "'it''s; system(''x'')'");
  EXPECT_THROW(cli::GnuplotQuote("two\nlines"), std::runtime_error);
}

TEST(Plot, DrawsPngAndSvgAndLeavesNothingWhenGnuplotFails) {
  TempFolder folder;
  const auto csv = folder.Write("o'dd name.csv", "time,y,z\n0,1,5\n1,2,5\n2,0,5\n");
  const std::vector<cli::PlotPanel> panels{{2, "y [deg]"}, {3, "z"}};
  cli::WritePlot(csv, folder / "plot.png", "a title", panels);
  EXPECT_EQ(ReadText(folder / "plot.png").substr(1, 3), "PNG");
  cli::WritePlot(csv, folder / "plot.svg", "a title", panels);
  EXPECT_NE(ReadText(folder / "plot.svg").find("<svg"), std::string::npos);

  const auto before = FilesIn(folder.path());
  EXPECT_THROW(cli::WritePlot(folder / "missing.csv", folder / "none.png", "t", panels), std::runtime_error);
  EXPECT_FALSE(std::filesystem::exists(folder / "none.png"));
  EXPECT_EQ(FilesIn(folder.path()), before);
}

}  // namespace
