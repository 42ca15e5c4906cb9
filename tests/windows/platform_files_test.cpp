// The Windows files behind outputs, inputs and module loading, against what
// only Windows has: device names, drive letters in search paths, ';' lists.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cli/atomic_file.h"
#include "host/block_library.h"
#include "scenario/regular_file.h"
#include "scenario/same_file.h"
#include "tests/cli/temp_folder.h"
#include "tests/support/scoped_environment.h"

namespace {

using cli_testing::ReadText;
using cli_testing::TempFolder;

std::size_t Entries(const std::filesystem::path& folder) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

// An existing file is replaced whole, a new one appears in a created folder,
// and nothing staged stays behind either way.
TEST(WindowsOutputs, ReplaceAndCreateLeaveOnlyTheDestinations) {
  TempFolder folder;
  const auto existing = folder.Write("run.csv", "old content that is longer\n");
  {
    cli::AtomicFile replaced(existing);
    cli::AtomicFile created(folder / "new" / "plot.svg");
    EXPECT_FALSE(replaced.writesThrough());
    replaced.Write("new\n", 4);
    created.Write("<svg/>", 6);
    replaced.Finish();
    created.Finish();
    EXPECT_EQ(ReadText(existing), "old content that is longer\n");  // untouched until the commit
    cli::AtomicFile* both[] = {&replaced, &created};
    cli::CommitTogether(both);
  }
  EXPECT_EQ(ReadText(existing), "new\n");
  EXPECT_EQ(ReadText(folder / "new" / "plot.svg"), "<svg/>");
  EXPECT_EQ(Entries(folder.path()), 2U);
  EXPECT_EQ(Entries(folder / "new"), 1U);
}

// A run that is not committed removes its temporary file and the folders it made.
TEST(WindowsOutputs, AnUncommittedFileTakesItsFoldersAlong) {
  TempFolder folder;
  {
    cli::AtomicFile abandoned(folder / "a" / "b" / "run.csv");
    abandoned.Write("rows", 4);
  }
  EXPECT_EQ(Entries(folder.path()), 0U);
}

// NUL is a device in every folder: written through, never renamed over, and
// the staged copy does not stay in the temporary folder.
TEST(WindowsOutputs, TheNullDeviceIsWrittenThrough) {
  TempFolder staging;
  testing_support::ScopedEnvironment tmp("TMP", staging.path().string());
  for (const char* device : {"NUL", "nul", "C:\\NUL"}) {
    SCOPED_TRACE(device);
    cli::AtomicFile output(device);
    EXPECT_TRUE(output.writesThrough());
    output.Write("discarded", 9);
    output.Commit();
    EXPECT_EQ(Entries(staging.path()), 0U);
  }
}

TEST(WindowsOutputs, AFolderIsRefused) {
  TempFolder folder;
  EXPECT_THROW(cli::AtomicFile{folder.path()}, std::runtime_error);
}

TEST(WindowsInputs, OnlyRegularFilesAreRead) {
  TempFolder folder;
  const auto table = folder.Write("table.csv", "t,u\n0,1\n");
  EXPECT_EQ(scenario::ReadRegularFile(table, 1024), "t,u\n0,1\n");
  const struct {
    std::filesystem::path file;
    const char* message;
  } refused[] = {
      {"NUL", "is a device, not a file"},
      {folder.path(), "is a folder, not a file"},
      {folder / "missing.csv", "No such file or directory"},
      {table, "is larger than 4 bytes"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.file.string());
    try {
      scenario::ReadRegularFile(c.file, 4);
      ADD_FAILURE() << "read";
    } catch (const scenario::InputFileError& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
  }
}

// File identity through the file system, not the spelling: case, separators
// and ".." name one file.
TEST(WindowsInputs, OneFileUnderDifferentSpellings) {
  TempFolder folder;
  const auto file = folder.Write("Scenario.toml", "x");
  const auto other = folder.Write("other.toml", "x");
  std::filesystem::create_directory(folder / "sub");
  EXPECT_TRUE(scenario::SameFile(file, folder / "sub" / ".." / "SCENARIO.TOML"));
  EXPECT_TRUE(scenario::SameFile(file, std::filesystem::path(file.generic_string())));
  EXPECT_FALSE(scenario::SameFile(file, other));
  EXPECT_FALSE(scenario::SameFile(file, folder / "missing.toml"));
}

// Entries of PLANTSIM_BLOCK_PATH hold drive letters, so ';' separates them.
TEST(WindowsModules, SearchPathEntriesKeepTheirDriveLetters) {
  EXPECT_STREQ(host::ModuleSuffix(), ".dll");
  EXPECT_EQ(host::BlockPathSeparator(), ';');
  TempFolder folder;
  std::filesystem::create_directory(folder / "blocks");
  std::filesystem::copy_file(host::BlockSearchPath().back() / "TAVIRON.dll", folder / "blocks" / "TAVIRON.dll");
  testing_support::ScopedEnvironment path("PLANTSIM_BLOCK_PATH",
                                          "relative;" + (folder / "blocks").string() + ";" + folder.path().string());
  const auto folders = host::BlockSearchPath();
  ASSERT_EQ(folders.size(), 3U);
  EXPECT_EQ(folders[0], folder / "blocks");
  EXPECT_EQ(folders[1], folder.path());
  EXPECT_EQ(host::BlockLibrary::OpenByName("TAVIRON")->path(), folder / "blocks" / "TAVIRON.dll");
}

}  // namespace
