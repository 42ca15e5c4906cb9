// Output destinations: what is replaced, what is written through, what is refused, and outputs committed as one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/atomic_file.h"
#include "scenario/same_file.h"
#include "tests/cli/output_test_support.h"
#include "tests/cli/temp_folder.h"
#include "tests/support/scoped_environment.h"

namespace {

namespace fs = std::filesystem;
using cli_testing::Listing;
using cli_testing::ReadText;
using testing_support::ScopedEnvironment;
using cli_testing::TempFolder;

// Opens outputs through cli::AtomicFile on real files, links, pipes, devices and sockets, and
// checks what the file system holds afterwards. The usual path is to construct the output, send
// bytes through Put, then commit or let the object go out of scope, and compare Listing and
// ReadText with the state before. Pipes and devices are staged under TMPDIR, so tests point that
// variable at a watched folder. CommitTogether takes several outputs and needs Finish on them
// first; SameFile is checked separately on pairs of paths.
void Put(cli::AtomicFile& file, const std::string& text) { file.Write(text.data(), text.size()); }

// Only std::runtime_error becomes text; a std::logic_error passes through and fails the calling
// test. An action that succeeds gives "no error", which matches none of the expected messages, so
// a missing refusal shows up as a plain text difference.
std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "no error";
}

// A regular file at the end of what the output names: replaced on commit, never touched otherwise.
struct Replaced {
  const char* what;
  std::function<void(const TempFolder&)> make;  // makes what lies at "out" before the run
  const char* target;                           // the file that takes the content, relative to the folder
  const char* old;                              // its content before, nullptr when there is none
};

TEST(AtomicFile, ReplacesTheFileAtTheEndOfTheDestinationOnlyOnCommit) {
  const std::vector<Replaced> cases{
      {"a new file", [](const TempFolder&) {}, "out", nullptr},
      {"an existing file", [](const TempFolder& f) { f.Write("out", "old"); }, "out", "old"},
      {"a link to a file",
       [](const TempFolder& f) {
         f.Write("data", "old");
         fs::create_symlink("data", f / "out");
       },
       "data", "old"},
      {"a dangling link", [](const TempFolder& f) { fs::create_symlink("data", f / "out"); }, "data", nullptr},
      {"a chain of links, each taken from its own folder",
       [](const TempFolder& f) {
         // The second link reads "data" and lies in sub, so it must lead to sub/data. Resolved
         // against the top folder it would name a new file there, and both the content and the
         // listing checks would fail.
         fs::create_directory(f / "sub");
         f.Write("sub/data", "old");
         fs::create_symlink("data", f / "sub/link");
         fs::create_symlink("sub/link", f / "out");
       },
       "sub/data", "old"},
      {"a dangling link into a missing folder", [](const TempFolder& f) { fs::create_symlink("new/data", f / "out"); },
       "new/data", nullptr},
  };
  for (const Replaced& destination : cases) {
    for (const bool commit : {true, false}) {
      SCOPED_TRACE(std::string(destination.what) + (commit ? ", committed" : ", abandoned"));
      TempFolder folder;
      destination.make(folder);
      const auto before = Listing(folder.path());
      const bool link = fs::is_symlink(folder / "out");
      const std::string linkText = link ? fs::read_symlink(folder / "out").string() : "";
      {
        // Leaving this block destroys the output, so the checks below see the state after cleanup,
        // whether or not Commit ran.
        cli::AtomicFile file(folder / "out");
        EXPECT_FALSE(file.writesThrough());
        Put(file, "new");
        if (commit) file.Commit();
      }
      EXPECT_EQ(fs::is_symlink(folder / "out"), link);
      if (link) {
        EXPECT_EQ(fs::read_symlink(folder / "out").string(), linkText);
      }
      auto expected = before;
      if (commit) {
        EXPECT_EQ(ReadText(folder / destination.target), "new");
        // Adds the target and each folder above it, because a commit may have had to create them.
        // For "new/data" this inserts "new/data", then "new/"; the parent of "new" is empty and
        // ends the loop. Names already in the set change nothing, so existing targets need no
        // special case.
        for (fs::path p = destination.target; !p.empty(); p = p.parent_path()) {
          expected.insert(p == destination.target ? p.string() : p.string() + "/");
        }
      } else if (destination.old != nullptr) {
        EXPECT_EQ(ReadText(folder / destination.target), destination.old);
      }
      EXPECT_EQ(Listing(folder.path()), expected) << "a temporary file or folder is left, or one is missing";
    }
  }
}

// Staging for written-through outputs in a folder of the test's own, to see that nothing is left there.
class WrittenThrough : public testing::Test {
 protected:
  TempFolder folder_;
  TempFolder staging_;
  // Declared after staging_ because its initializer reads that folder's path. Members are
  // destroyed in reverse order, so this one also goes before the folder it names.
  ScopedEnvironment tmpdir_{"TMPDIR", staging_.path().string()};
};

TEST_F(WrittenThrough, AFifoGetsTheContentOnCommitAndNothingOtherwise) {
  const fs::path fifo = folder_ / "pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "committed" : "abandoned");
    // Both ends open before the output, so that no open waits: the test's own
    // writer end makes the reader wait for data, and closing it ends the data.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    // A nonblocking open for writing fails when the FIFO has no reader, so this must follow the
    // reader's open.
    const int holder = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_GE(holder, 0);
    // Clears O_NONBLOCK now that both ends are open. Otherwise a read before the data arrives
    // would return -1 and end the loop below with an empty text.
    fcntl(reader, F_SETFL, 0);
    std::future<std::string> received = std::async(std::launch::async, [reader] {
      std::string text;
      char chunk[4096];
      for (ssize_t n; (n = read(reader, chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<std::size_t>(n));
      return text;
    });
    EXPECT_NO_THROW({  // an escaping exception would leave the reader waiting for the end of the data
      cli::AtomicFile file(fifo);
      EXPECT_TRUE(file.writesThrough());
      Put(file, "time,y\n0,1\n");
      if (commit) file.Commit();
    });
    // The last writer end goes here, after the output is destroyed; only then does read return 0
    // and the future complete. Waiting for received before this line would never end.
    close(holder);
    EXPECT_EQ(received.get(), commit ? "time,y\n0,1\n" : "");
    close(reader);
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(Listing(folder_.path()), std::set<std::string>{"pipe"});
    EXPECT_TRUE(Listing(staging_.path()).empty()) << "the staged content is left";
  }
}

// A pipe named by its descriptor (a shell's `>(...)` gives /dev/fd/N, a link
// that reads "pipe:[N]"), and standard output as "-" (here a pipe too), each
// written through as a FIFO is.
TEST_F(WrittenThrough, APipeByItsDescriptorAndStandardOutputGetTheContentOnCommit) {
  for (const bool standardOutput : {false, true}) {
    for (const bool commit : {true, false}) {
      SCOPED_TRACE(std::string(standardOutput ? "-" : "/dev/fd/N") + (commit ? ", committed" : ", abandoned"));
      int ends[2];
      ASSERT_EQ(pipe(ends), 0);
      std::fflush(stdout);  // nothing of the test's own output goes into the pipe
      const int savedOutput = dup(STDOUT_FILENO);
      if (standardOutput) dup2(ends[1], STDOUT_FILENO);
      bool writesThrough = false, stillOpen = false;
      // Errors are kept as text and checked after standard output is restored, since a failure
      // reported earlier would print into the pipe and mix with the received content.
      std::string failure;
      try {
        cli::AtomicFile file(standardOutput ? "-" : "/dev/fd/" + std::to_string(ends[1]));
        writesThrough = file.writesThrough();
        Put(file, "time,y\n0,1\n");
        if (commit) file.Commit();
      } catch (const std::runtime_error& error) {
        failure = error.what();
      }
      // Asked before the dup2 below, which would reopen descriptor 1 and hide that the output had
      // closed it.
      stillOpen = fcntl(STDOUT_FILENO, F_GETFD) != -1;
      // This also drops the copy of the pipe's writer end on descriptor 1. With ends[1] closed
      // too, no writer is left, so the read loop ends at 0 instead of waiting.
      dup2(savedOutput, STDOUT_FILENO);
      close(savedOutput);
      close(ends[1]);
      std::string received;
      char chunk[4096];
      // Reading only after the write works on one thread because the 11 bytes fit in the pipe's
      // buffer; content larger than that buffer would block the commit.
      for (ssize_t n; (n = read(ends[0], chunk, sizeof chunk)) > 0;) {
        received.append(chunk, static_cast<std::size_t>(n));
      }
      close(ends[0]);
      EXPECT_EQ(failure, "");
      EXPECT_TRUE(writesThrough);
      EXPECT_TRUE(stillOpen);
      EXPECT_EQ(received, commit ? "time,y\n0,1\n" : "");
      EXPECT_TRUE(Listing(staging_.path()).empty()) << "the staged content is left";
    }
  }
}

// A private node with the numbers of the null device, so that writing to it is harmless.
TEST_F(WrittenThrough, ADeviceNodeStaysTheDevice) {
  if (geteuid() != 0) GTEST_SKIP() << "making a device node needs root";
  const fs::path device = folder_ / "null";
  if (mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) GTEST_SKIP() << "mknod refused: " << errno;
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "committed" : "abandoned");
    {
      cli::AtomicFile file(device);
      EXPECT_TRUE(file.writesThrough());
      Put(file, "rows");
      if (commit) file.Commit();
    }
    struct stat info {};
    // lstat looks at the name itself, so a link left in place of the node would show; the device
    // number then tells the node from another character device.
    ASSERT_EQ(lstat(device.c_str(), &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
    EXPECT_EQ(info.st_rdev, makedev(1, 3));
    EXPECT_EQ(Listing(folder_.path()), std::set<std::string>{"null"});
    EXPECT_TRUE(Listing(staging_.path()).empty()) << "the staged content is left";
  }
}

// Each destination must be refused in the constructor, before anything is written. The final
// listing shows that the refused attempts neither removed nor added an entry.
TEST(AtomicFile, RefusesWhatNoFileCanReplaceNamingIt) {
  TempFolder folder;
  fs::create_directory(folder / "dir");
  fs::create_directory_symlink("dir", folder / "dirlink");
  folder.Write("plain", "");
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = (folder / "sock").string();
  // Strictly less, so that one byte stays for the terminator: string::copy adds none, and the zero
  // comes from address{}.
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  socketPath.copy(address.sun_path, socketPath.size());
  const int socketFd = socket(AF_UNIX, SOCK_STREAM, 0);
  // Binding creates the socket's entry in the folder, and closing the descriptor later does not
  // remove it, so "sock" is still expected in the listing.
  ASSERT_EQ(bind(socketFd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  struct Case {
    const char* destination;
    const char* reason;
  };
  for (const Case& c : {Case{"dir", "Is a directory"}, Case{"dirlink", "Is a directory"}, Case{"dir/", "Is a directory"},
                        Case{"sock", "it is a socket"}, Case{"plain/run.csv", "Not a directory"}}) {
    const fs::path destination = folder / c.destination;
    EXPECT_EQ(ErrorOf([&] { cli::AtomicFile file(destination); }),
              "cannot write '" + destination.string() + "': " + c.reason);
  }
  close(socketFd);
  EXPECT_EQ(Listing(folder.path()), (std::set<std::string>{"dir/", "dirlink", "plain", "sock"}));
}

TEST(AtomicFile, RemovesTheFoldersItCreatedWhenAbandoned) {
  TempFolder folder;
  { cli::AtomicFile file(folder / "a/b/c/run.csv"); }
  EXPECT_TRUE(Listing(folder.path()).empty());

  std::filesystem::create_directory(folder / "x");
  folder.Write("x/keep", "");
  { cli::AtomicFile file(folder / "x/b/c/run.csv"); }
  EXPECT_EQ(Listing(folder.path()), (std::set<std::string>{"x/", "x/keep"})) << "a folder it found was removed";

  {
    // The second file finds the folder the first created; they go in reverse order.
    cli::AtomicFile csv(folder / "out/run.csv");
    cli::AtomicFile plot(folder / "out/run.png");
  }
  EXPECT_EQ(Listing(folder.path()), (std::set<std::string>{"x/", "x/keep"}));

  {
    // Committing makes "new" part of the result, so it has to survive. The second output finds it
    // and creates only "new/deep", which is the one folder removed when it is abandoned.
    cli::AtomicFile kept(folder / "new/kept.csv");
    kept.Commit();
    cli::AtomicFile abandoned(folder / "new/deep/abandoned.csv");
  }
  EXPECT_EQ(Listing(folder.path()), (std::set<std::string>{"x/", "x/keep", "new/", "new/kept.csv"}));
}

TEST(CommitTogether, PutsEveryOutputInPlace) {
  TempFolder folder;
  folder.Write("run.csv", "old csv");
  cli::AtomicFile csv(folder / "run.csv");
  cli::AtomicFile plot(folder / "run.png");
  Put(csv, "new csv");
  Put(plot, "new plot");
  cli::AtomicFile* outputs[] = {&csv, &plot};
  EXPECT_THROW(cli::CommitTogether(outputs), std::logic_error) << "committed files that were still open";
  csv.Finish();
  plot.Finish();
  cli::CommitTogether(outputs);
  EXPECT_EQ(ReadText(folder / "run.csv"), "new csv");
  EXPECT_EQ(ReadText(folder / "run.png"), "new plot");
  EXPECT_EQ(Listing(folder.path()), (std::set<std::string>{"run.csv", "run.png"}));
}

// The second output's rename fails (its name became a folder): the first is
// put back as it was, an old file or none.
TEST(CommitTogether, AFailedRenameUndoesTheOnesBefore) {
  for (const bool hadOld : {true, false}) {
    SCOPED_TRACE(hadOld ? "an earlier CSV" : "no earlier CSV");
    TempFolder folder;
    if (hadOld) folder.Write("run.csv", "old csv");
    {
      cli::AtomicFile csv(folder / "run.csv");
      cli::AtomicFile plot(folder / "run.png");
      Put(csv, "new csv");
      csv.Finish();
      plot.Finish();
      // Made only after both outputs are open and finished, since a folder already standing there
      // would be refused at construction and the rename would never be tried.
      fs::create_directory(folder / "run.png");
      cli::AtomicFile* outputs[] = {&csv, &plot};
      const fs::path png = folder / "run.png";
      EXPECT_EQ(ErrorOf([&] { cli::CommitTogether(outputs); }), "cannot write '" + png.string() + "': Is a directory");
      if (hadOld) {
        EXPECT_EQ(ReadText(folder / "run.csv"), "old csv");
      }
      // The undo must leave csv's temporary file with the new rows; it disappears when csv is
      // destroyed at the end of this block, as the listing afterwards shows.
      EXPECT_EQ(ReadText(csv.temporary()), "new csv") << "the new content is gone before its owner is";
    }
    std::set<std::string> expected{"run.png/"};
    if (hadOld) expected.insert("run.csv");
    EXPECT_EQ(Listing(folder.path()), expected) << "a temporary or second name is left";
  }
}

// Written first, since it cannot be taken back: when it fails, no regular file has changed.
TEST(CommitTogether, AFailedWriteThroughLeavesTheRegularOutputsOld) {
  if (geteuid() != 0) GTEST_SKIP() << "making a device node needs root";
  TempFolder folder;
  TempFolder staging;
  ScopedEnvironment tmpdir("TMPDIR", staging.path().string());
  const fs::path full = folder / "full";  // the numbers of the always-full device
  if (mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) GTEST_SKIP() << "mknod refused: " << errno;
  folder.Write("run.png", "old plot");
  {
    cli::AtomicFile plot(folder / "run.png");
    cli::AtomicFile csv(full);
    Put(plot, "new plot");
    Put(csv, "rows");
    plot.Finish();
    csv.Finish();
    // With plot listed first, committing in plain array order would replace run.png before the
    // device reports its failure; the old plot below shows that the device is written first.
    cli::AtomicFile* outputs[] = {&plot, &csv};
    EXPECT_EQ(ErrorOf([&] { cli::CommitTogether(outputs); }),
              "cannot write '" + full.string() + "': No space left on device");
  }
  EXPECT_EQ(ReadText(folder / "run.png"), "old plot");
  EXPECT_EQ(Listing(folder.path()), (std::set<std::string>{"full", "run.png"}));
  EXPECT_TRUE(Listing(staging.path()).empty());
}

TEST(SameFile, ComparesFilesNotNames) {
  TempFolder folder;
  folder.Write("a", "same text");
  folder.Write("b", "same text");
  fs::create_hard_link(folder / "a", folder / "hard");
  fs::create_symlink("a", folder / "link");
  fs::create_symlink("link", folder / "chain");
  fs::create_symlink("missing", folder / "dangling");
  fs::create_directory(folder / "dir");
  ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0600), 0);
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // Links and ".." are followed to the file itself, and a hard link is the same file under a
  // second name. A path that leads to no file is not the same as anything, even itself, hence
  // false for "missing" and "dangling" against themselves.
  for (const Case& c : {Case{"a", "a", true}, Case{"a", "hard", true}, Case{"link", "a", true},
                        Case{"chain", "hard", true}, Case{"dir/../a", "a", true}, Case{"fifo", "fifo", true},
                        Case{"dir", "dir/.", true}, Case{"a", "b", false}, Case{"a", "missing", false},
                        Case{"missing", "missing", false}, Case{"dangling", "dangling", false}}) {
    EXPECT_EQ(scenario::SameFile(folder / c.a, folder / c.b), c.same) << c.a << " and " << c.b;
  }
}

}  // namespace
