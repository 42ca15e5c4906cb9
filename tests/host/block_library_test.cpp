// Loading block modules by path and by name from the trusted folders, and the glue's calling convention.
#include "host/block_library.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "host/block_instance.h"
#include "host/host_error.h"
#include "tests/cli/temp_folder.h"
#include "tests/support/parameter_arrays.h"
#include "tests/support/scoped_environment.h"

namespace {

using cli_testing::TempFolder;

// PLANTSIM_BLOCK_PATH for one test.
struct BlockPathSetting : testing_support::ScopedEnvironment {
  explicit BlockPathSetting(const std::string& value) : ScopedEnvironment("PLANTSIM_BLOCK_PATH", value) {}
};
// The working directory for one test.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::filesystem::path& folder) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~WorkingDirectory() { std::filesystem::current_path(previous_); }
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;

 private:
  std::filesystem::path previous_;
};

std::string LoadError(const auto& open) {
  try {
    open();
  } catch (const host::HostError& error) {
    return error.what();
  }
  return "(loaded)";
}

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The file name of block `name`'s module on this platform.
std::string Module(const std::string& name) { return name + host::ModuleSuffix(); }

// PLANTSIM_BLOCK_PATH's value listing `entries`.
std::string SearchPath(std::initializer_list<std::string> entries) {
  std::string joined;
  for (const std::string& entry : entries) {
    if (!joined.empty()) joined += host::BlockPathSeparator();
    joined += entry;
  }
  return joined;
}

// The build's own folders: the search path when PLANTSIM_BLOCK_PATH names nothing.
std::vector<std::filesystem::path> BuiltFolders() {
  BlockPathSetting none("");
  return host::BlockSearchPath();
}

// The build's module folder, where its blocks lie: the last of its folders.
std::filesystem::path BuiltModuleFolder() { return BuiltFolders().back(); }

// What the error says was tried for block `name` in `folders`, each without the file.
std::string TriedWithoutFile(const std::string& name, const std::vector<std::filesystem::path>& folders) {
  std::string tried;
  for (const auto& folder : folders) {
    tried += (tried.empty() ? "" : "; ") + (folder / Module(name)).string() + " (no such file)";
  }
  return "cannot load block '" + name + "': tried " + tried;
}

TEST(BlockLibrary, LoadsByNameFromTheModuleFolderAndByPath) {
  BlockPathSetting none("");
  auto byName = host::BlockLibrary::OpenByName("TAVIRON");
  EXPECT_EQ(byName->name(), "TAVIRON");
  EXPECT_TRUE(byName->path().is_absolute());
  auto byPath = host::BlockLibrary::OpenPath(byName->path());
  EXPECT_EQ(byPath->path(), byName->path());
  EXPECT_EQ(byPath->name(), "TAVIRON");
}

// Extra folders come first; a relative module path is the working directory's
// file, never one the system's library search would find.
TEST(BlockLibrary, ExtraFoldersComeFirstAndARelativePathIsTheWorkingDirectorysFile) {
  TempFolder folder;
  std::filesystem::copy_file(BuiltModuleFolder() / Module("TAVIRON"), folder / Module("TAVIRON"));
  const std::filesystem::path extra[] = {folder.path()};
  EXPECT_EQ(host::BlockLibrary::OpenByName("TAVIRON", extra)->path(), folder / Module("TAVIRON"));

  WorkingDirectory inside(folder.path());
  EXPECT_EQ(host::BlockLibrary::OpenPath(Module("TAVIRON"))->path(), std::filesystem::current_path() / Module("TAVIRON"));
  EXPECT_NE(LoadError([] { host::BlockLibrary::OpenPath("libc.so.6"); }).find("(no such file)"), std::string::npos);
}

TEST(BlockLibrary, RefusesWhatIsNotAPlainBlockName) {
  const std::string refused[] = {
      "",
      ".",
      "..",
      Module("TAVIRON"),
      "../TAVIRON",
      "lib/TAVIRON",
      "/abs/TAVIRON",
      "lib\\TAVIRON",
      std::string("TAV\0IRON", 8),
  };
  for (const std::string& name : refused) {
    const std::string error = LoadError([&] { host::BlockLibrary::OpenByName(name); });
    EXPECT_NE(error.find("is not a block name"), std::string::npos) << name << ": " << error;
  }
  EXPECT_EQ(LoadError([] { host::BlockLibrary::OpenByName(Module("TAVIRON") + "x"); }).find("is not a block name"),
            std::string::npos);  // only the module suffix itself is refused
}

// A block by name is looked up in trusted folders only: a relative or empty
// PLANTSIM_BLOCK_PATH entry would be the working directory, where a shared
// scenario's look-alike module may lie.
TEST(BlockLibrary, RelativeAndEmptySearchPathEntriesAreIgnored) {
  TempFolder folder;
  std::filesystem::copy_file(BuiltModuleFolder() / Module("TAVIRON"), folder / Module("LOOKALIKE"));
  std::filesystem::create_directory(folder / "sub");
  std::filesystem::copy_file(BuiltModuleFolder() / Module("TAVIRON"), folder / "sub" / Module("LOOKALIKE"));
  WorkingDirectory inside(folder.path());

  BlockPathSetting relative(SearchPath({".", "", "sub", "./sub"}));
  for (const auto& entry : host::BlockSearchPath()) EXPECT_TRUE(entry.is_absolute()) << entry;
  const std::string error = LoadError([] { host::BlockLibrary::OpenByName("LOOKALIKE"); });
  EXPECT_EQ(error, TriedWithoutFile("LOOKALIKE", BuiltFolders()));

  const std::filesystem::path trusted[] = {folder.path()};  // the same file loads where it is trusted
  EXPECT_EQ(host::BlockLibrary::OpenByName("LOOKALIKE", trusted)->path(), folder / Module("LOOKALIKE"));
}

TEST(BlockLibrary, EachFolderIsTriedOnceAndTheErrorIsOneLine) {
  TempFolder folder;
  const std::filesystem::path missing = folder / "missing";
  const std::filesystem::path modules = BuiltModuleFolder();
  BlockPathSetting twice(
      SearchPath({missing.string(), modules.string(), modules.string() + "/", missing.string() + "/./"}));
  std::vector<std::filesystem::path> expected{missing, modules};
  for (const auto& folder : BuiltFolders()) {
    if (folder != modules) expected.push_back(folder);
  }
  EXPECT_EQ(host::BlockSearchPath(), expected);

  const std::filesystem::path extra[] = {modules, missing};
  const std::string error = LoadError([&] { host::BlockLibrary::OpenByName("NO_SUCH_BLOCK", extra); });
  std::vector<std::filesystem::path> tried{modules, missing};  // the extra folders first, then the rest
  tried.insert(tried.end(), expected.begin() + 2, expected.end());
  EXPECT_EQ(error, TriedWithoutFile("NO_SUCH_BLOCK", tried));

  // Names and files may hold control characters; the message shows them escaped.
  const std::string strange = LoadError([] { host::BlockLibrary::OpenByName("NO\nSUCH"); });
  EXPECT_EQ(strange.find('\n'), std::string::npos) << strange;
  // The name, then the file in each folder.
  EXPECT_EQ(Occurrences(strange, "NO\\x0aSUCH"), 1 + expected.size()) << strange;

  // A file the dynamic loader refuses: its reason, on the same line, the file named once.
  const std::filesystem::path broken = folder.Write(Module("BROKEN"), "not a module\n");
  const std::filesystem::path trusted[] = {folder.path()};
  const std::string refused = LoadError([&] { host::BlockLibrary::OpenByName("BROKEN", trusted); });
  EXPECT_EQ(refused.find('\n'), std::string::npos) << refused;
  EXPECT_EQ(Occurrences(refused, broken.string()), 1U) << refused;
  EXPECT_EQ(refused.find("cannot load block 'BROKEN': tried " + broken.string() + " ("), 0U) << refused;
  EXPECT_GT(refused.size(), ("cannot load block 'BROKEN': tried " + broken.string() + " ()").size()) << refused;

  EXPECT_EQ(LoadError([&] { host::BlockLibrary::OpenPath(missing / Module("TAVIRON")); }),
            "cannot load block '" + (missing / Module("TAVIRON")).string() + "': tried " +
                (missing / Module("TAVIRON")).string() + " (no such file)");
}

TEST(BlockLibrary, GlueRegistersMethodsAndAnswersMissingOnes) {
  host::BlockInstance block(host::BlockLibrary::OpenByName("TAVIRON"));
  EXPECT_TRUE(block.HasMethod(host::BlockMethod::kOutputs));
  EXPECT_TRUE(block.HasMethod(host::BlockMethod::kTimeOfNextVarHit));  // the glue's answer
  block.SetParameters(testing_support::Scalars({0.0, 0.0, 0.0, 0.0}));
  ASSERT_EQ(block.InitializeSizes(), nullptr);
  ASSERT_EQ(block.InitializeSampleTimes(), nullptr);
  block.AllocateVectors();
  ASSERT_EQ(block.Start(), nullptr);
  block.TimeOfNextVarHit();
  EXPECT_STREQ(block.errorStatus(), "the block does not implement mdlGetTimeOfNextVarHit");
}

TEST(BlockLibrary, GlueRefusesAForeignRecordLayout) {
  auto library = host::BlockLibrary::OpenByName("TAVIRON");
  SimStruct record{};
  record.layoutVersion = kSimStructLayoutVersion + 1;
  EXPECT_THROW(library->RegisterMethods(&record), host::HostError);
  EXPECT_EQ(record.methods.mdlOutputs, nullptr);
}

}  // namespace
