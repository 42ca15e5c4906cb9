// Output files that appear complete or not at all, and never replace what is not a plain file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

namespace cli {

// One output of a run, staged until it is committed.
//
// What the destination is decides how it is put in place:
// - a regular file, or nothing yet: the content goes to a temporary file
//   beside it, renamed over it on commit, so the destination holds either
//   its old content or the complete new one. Missing folders are created.
// - a symbolic link: the chain is followed and its final target is replaced
//   (or created, for a dangling link); the link itself stays. The temporary
//   file lives beside that target, so the rename stays on one file system.
// - a device, a FIFO: the content is staged in the system's temporary folder
//   and written through to the destination on commit, with no rename that
//   could replace the device node. What is written there cannot be taken
//   back. Opening a FIFO for writing waits until a reader opens it.
//   A link that the kernel resolves itself, such as /dev/fd/N or
//   /dev/stdout of a pipe (a shell's `>(...)`), counts as what it leads to.
// - "-": standard output, written through as a pipe is (a descriptor of its
//   own, so that standard output stays open).
// - a directory or a socket: refused.
// A file destroyed without commit removes its temporary file and then the
// folders it created, deepest first, if they are empty. Files that share a
// created folder are destroyed in the reverse order of their creation (as
// C++ destroys locals), so the folder is empty by the time its creator goes.
// Every failure throws std::runtime_error naming the destination.
class AtomicFile {
 public:
  // The destination name of standard output.
  static constexpr std::string_view kStandardOutput = "-";

  explicit AtomicFile(std::filesystem::path destination);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  const std::filesystem::path& destination() const { return destination_; }
  // Where the content is staged; another program (the plot) may fill it.
  const std::filesystem::path& temporary() const { return temporary_; }
  bool writesThrough() const { return writesThrough_; }
  bool finished() const { return finished_; }

  void Write(const char* data, std::size_t size);
  // Appends the first `bytes` bytes of the file at `source`.
  void CopyFrom(const std::filesystem::path& source, std::uintmax_t bytes);
  // Closes the staged content: temporary() is complete and may be read.
  void Finish();
  // Finish(), then put the content in place.
  void Commit();

 private:
  friend void CommitTogether(std::span<AtomicFile* const> files);

  void CreateFolders(const std::filesystem::path& folder);
  void WriteThrough();
  void Discard();

  std::filesystem::path destination_;  // as named, for messages
  std::filesystem::path target_;       // what is replaced or written: the destination with links followed
  std::filesystem::path temporary_;
  std::vector<std::filesystem::path> createdFolders_;  // outermost first
  int fd_ = -1;
  bool writesThrough_ = false;
  bool finished_ = false;
  bool committed_ = false;
};

// Commits finished files as one: each is complete before any destination
// changes, written-through destinations are written first, and the renames
// follow. A rename that fails undoes the renames before it (the old target
// was kept under a second name), so regular destinations end all old or all
// new. Mixed results remain possible only when the process dies between two
// renames, when the file system cannot keep a second name of an old target
// for two or more of them (hard links unsupported), when an undo fails (the
// old content then stays under its hidden second name), or after a
// written-through destination was written. An interrupt while a FIFO waits
// for its reader fails the commit (EINTR) before any rename. Throws
// std::logic_error for an unfinished file.
void CommitTogether(std::span<AtomicFile* const> files);

}  // namespace cli
