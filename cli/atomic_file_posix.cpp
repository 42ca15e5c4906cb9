// Files that appear complete or not at all: POSIX temporary files, renames and writes through.
#include "cli/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "cli/signals.h"

namespace cli {

namespace {

[[noreturn]] void Fail(const std::filesystem::path& path, std::string_view reason) {
  throw std::runtime_error(fmt::format("cannot write '{}': {}", path.string(), reason));
}

[[noreturn]] void Fail(const std::filesystem::path& path, int error) { Fail(path, std::strerror(error)); }

// The kernel's own limit on a chain of symbolic links.
constexpr int kMaxLinks = 40;

// `destination` with the symbolic links of its last component followed to
// the end of the chain. A relative link is taken from the link's folder, as
// the kernel takes it.
std::filesystem::path FollowLinks(const std::filesystem::path& destination) {
  std::filesystem::path target = destination;
  for (int hops = 0;; ++hops) {
    struct stat info {};
    if (lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return target;
    if (hops == kMaxLinks) Fail(destination, ELOOP);
    std::error_code error;
    const std::filesystem::path link = std::filesystem::read_symlink(target, error);
    if (error) Fail(destination, error.value());
    target = link.is_absolute() ? link : target.parent_path() / link;
  }
}

// mkstemp creates 0600; a replaced file gets the permissions a plain create would.
mode_t CreationMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

// A descriptor closed on every path; Close() reports the error a close can carry.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return fd_; }
  void Close(const std::filesystem::path& name) {
    if (close(std::exchange(fd_, -1)) != 0) Fail(name, errno);
  }

 private:
  int fd_;
};

void WriteAll(int fd, const char* data, std::size_t size, const std::filesystem::path& name) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0) Fail(name, errno);  // EINTR included: an interrupt stops the write
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

void CopyBytes(int from, int to, std::uintmax_t limit, const std::filesystem::path& name) {
  char chunk[1 << 16];
  while (limit > 0) {
    const ssize_t n = read(from, chunk, static_cast<std::size_t>(std::min<std::uintmax_t>(sizeof chunk, limit)));
    if (n < 0) Fail(name, errno);
    if (n == 0) return;
    WriteAll(to, chunk, static_cast<std::size_t>(n), name);
    limit -= static_cast<std::uintmax_t>(n);
  }
}

int OpenForReading(const std::filesystem::path& file, const std::filesystem::path& name) {
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail(name, errno);
  return fd;
}

}  // namespace

AtomicFile::AtomicFile(std::filesystem::path destination) : destination_(std::move(destination)) {
  target_ = FollowLinks(destination_);
  if (target_.filename().empty()) Fail(destination_, EISDIR);
  struct stat info {};
  const bool exists = lstat(target_.c_str(), &info) == 0;
  if (!exists && errno != ENOENT) Fail(destination_, errno);
  if (exists && S_ISDIR(info.st_mode)) Fail(destination_, EISDIR);
  if (exists && S_ISSOCK(info.st_mode)) Fail(destination_, "it is a socket");
  writesThrough_ = exists && !S_ISREG(info.st_mode);
  // Checked now, not only at commit, so that a long run does not end in a refusal.
  if (writesThrough_ && access(target_.c_str(), W_OK) != 0) Fail(destination_, errno);

  std::filesystem::path folder;
  if (writesThrough_) {
    std::error_code error;
    folder = std::filesystem::temp_directory_path(error);
    if (error) Fail(destination_, error.value());
  } else {
    folder = target_.parent_path();
    CreateFolders(folder);
  }
  // Appended piecewise: GCC 12 at -O3 warns falsely (-Wrestrict) on chained string +.
  std::string hidden = ".";
  hidden += target_.filename().string();
  hidden += ".XXXXXX";
  std::string pattern = (folder / hidden).string();
  fd_ = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd_ >= 0) temporary_ = pattern;
  // Content staged for a written-through destination stays private (0600).
  if (fd_ < 0 || (!writesThrough_ && fchmod(fd_, CreationMode()) != 0)) {
    const int error = errno;
    Discard();
    Fail(destination_, error);
  }
}

AtomicFile::~AtomicFile() {
  if (!committed_) Discard();
}

void AtomicFile::CreateFolders(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> missing;
  for (std::filesystem::path p = folder; !p.empty(); p = p.parent_path()) {
    struct stat info {};
    if (lstat(p.c_str(), &info) == 0 || errno != ENOENT) break;
    missing.push_back(p);
  }
  for (auto p = missing.rbegin(); p != missing.rend(); ++p) {
    if (mkdir(p->c_str(), 0777) == 0) {
      createdFolders_.push_back(*p);
    } else if (errno != EEXIST) {
      const int error = errno;
      Discard();
      Fail(destination_, error);
    }
  }
}

void AtomicFile::Discard() {
  if (fd_ >= 0) close(std::exchange(fd_, -1));
  if (!temporary_.empty()) unlink(temporary_.c_str());
  // rmdir removes only an empty folder: one that holds anything else stays.
  for (auto folder = createdFolders_.rbegin(); folder != createdFolders_.rend(); ++folder) rmdir(folder->c_str());
}

void AtomicFile::Write(const char* data, std::size_t size) {
  if (fd_ < 0) throw std::logic_error(fmt::format("a write to the finished output '{}'", destination_.string()));
  WriteAll(fd_, data, size, destination_);
}

void AtomicFile::CopyFrom(const std::filesystem::path& source, std::uintmax_t bytes) {
  if (fd_ < 0) throw std::logic_error(fmt::format("a write to the finished output '{}'", destination_.string()));
  Descriptor from(OpenForReading(source, destination_));
  CopyBytes(from.get(), fd_, bytes, destination_);
}

void AtomicFile::Finish() {
  if (finished_) return;
  if (close(std::exchange(fd_, -1)) != 0) Fail(destination_, errno);
  finished_ = true;
}

void AtomicFile::Commit() {
  Finish();
  AtomicFile* self = this;
  CommitTogether(std::span(&self, 1));
}

void AtomicFile::WriteThrough() {
  IgnoreSigpipe guard;  // a FIFO's reader that went away is a write error
  Descriptor from(OpenForReading(temporary_, destination_));
  // No O_TRUNC: the destination is no regular file. For a FIFO this waits for a reader.
  Descriptor to(open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
  if (to.get() < 0) Fail(destination_, errno);
  CopyBytes(from.get(), to.get(), std::numeric_limits<std::uintmax_t>::max(), destination_);
  to.Close(destination_);
  unlink(temporary_.c_str());
  committed_ = true;
}

namespace {

// One regular destination being replaced, and how its rename can be undone.
struct Placement {
  AtomicFile* file;
  std::filesystem::path backup;  // a second name of the old target, when there is one
  bool undoable = true;
};

}  // namespace

void CommitTogether(std::span<AtomicFile* const> files) {
  for (const AtomicFile* file : files) {
    if (!file->finished_ || file->committed_) {
      throw std::logic_error(fmt::format("'{}' committed unfinished or twice", file->destination_.string()));
    }
  }
  for (const AtomicFile* file : files) {
    if (file->writesThrough_) continue;
    Descriptor content(OpenForReading(file->temporary_, file->destination_));
    if (fsync(content.get()) != 0) Fail(file->destination_, errno);
  }
  // What is written through cannot be taken back; writing it before any
  // rename leaves the regular destinations old when it fails.
  for (AtomicFile* file : files) {
    if (file->writesThrough_) file->WriteThrough();
  }

  std::vector<Placement> placements;
  for (AtomicFile* file : files) {
    if (file->writesThrough_) continue;
    Placement placement{file, file->temporary_.string() + ".old"};
    if (link(file->target_.c_str(), placement.backup.c_str()) != 0) {
      // No old target: undone by renaming the new one back. Otherwise the
      // file system keeps no second name, and the old content goes with the rename.
      placement.undoable = errno == ENOENT;
      placement.backup.clear();
    }
    placements.push_back(std::move(placement));
  }
  // At most one rename that cannot be undone, done last, still leaves all or none.
  std::stable_partition(placements.begin(), placements.end(), [](const Placement& p) { return p.undoable; });

  for (std::size_t placed = 0; placed < placements.size(); ++placed) {
    AtomicFile& file = *placements[placed].file;
    if (rename(file.temporary_.c_str(), file.target_.c_str()) == 0) continue;
    const int error = errno;
    for (std::size_t i = placed; i-- > 0;) {
      const Placement& done = placements[i];
      if (!done.backup.empty()) {
        // The new content back at the temporary name, for a caller that keeps what a failed run made.
        link(done.file->target_.c_str(), done.file->temporary_.c_str());
        rename(done.backup.c_str(), done.file->target_.c_str());
      } else if (done.undoable) {
        rename(done.file->target_.c_str(), done.file->temporary_.c_str());
      }
    }
    for (std::size_t i = placed; i < placements.size(); ++i) {
      if (!placements[i].backup.empty()) unlink(placements[i].backup.c_str());
    }
    Fail(file.destination_, error);
  }
  for (Placement& placement : placements) {
    if (!placement.backup.empty()) unlink(placement.backup.c_str());
    placement.file->committed_ = true;
  }
}

}  // namespace cli
