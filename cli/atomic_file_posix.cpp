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

#include "cli/file_names.h"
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
  if (destination_ == kStandardOutput) {
    target_ = destination_;
    writesThrough_ = true;
  } else {
    target_ = FollowLinks(destination_);
    if (target_.filename().empty()) Fail(destination_, EISDIR);
    struct stat info {};
    bool exists = lstat(target_.c_str(), &info) == 0;
    if (!exists && errno != ENOENT) Fail(destination_, errno);
    // A link the kernel resolves itself (/dev/fd/N of a pipe reads "pipe:[N]")
    // leads to no path; the kernel says what it opens.
    if (!exists && stat(destination_.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
      exists = true;
      target_ = destination_;
    }
    if (exists && S_ISDIR(info.st_mode)) Fail(destination_, EISDIR);
    if (exists && S_ISSOCK(info.st_mode)) Fail(destination_, "it is a socket");
    writesThrough_ = exists && !S_ISREG(info.st_mode);
    // Checked now, not only at commit, so that a long run does not end in a refusal.
    if (writesThrough_ && access(target_.c_str(), W_OK) != 0) Fail(destination_, errno);
  }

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

void AtomicFile::WriteThrough() {
  IgnoreSigpipe guard;  // a FIFO's reader that went away is a write error
  Descriptor from(OpenForReading(temporary_, destination_));
  // No O_TRUNC: the destination is no regular file. For a FIFO this waits for a reader.
  Descriptor to(destination_ == kStandardOutput ? fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0)
                                                : open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
  if (to.get() < 0) Fail(destination_, errno);
  CopyBytes(from.get(), to.get(), std::numeric_limits<std::uintmax_t>::max(), destination_);
  to.Close(destination_);
  unlink(temporary_.c_str());
  committed_ = true;
}

namespace file_names {

void Flush(const std::filesystem::path& file, const std::filesystem::path& destination) {
  Descriptor content(OpenForReading(file, destination));
  if (fsync(content.get()) != 0) cli::Fail(destination, errno);
}

SecondName AddName(const std::filesystem::path& existing, const std::filesystem::path& name) {
  if (link(existing.c_str(), name.c_str()) == 0) return SecondName::kMade;
  return errno == ENOENT ? SecondName::kNoFile : SecondName::kImpossible;
}

std::error_code Replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (rename(from.c_str(), to.c_str()) == 0) return {};
  return {errno, std::generic_category()};
}

void RemoveName(const std::filesystem::path& name) { unlink(name.c_str()); }

void Fail(const std::filesystem::path& destination, std::error_code error) { cli::Fail(destination, error.value()); }

}  // namespace file_names

}  // namespace cli
