// Files that appear complete or not at all, on Windows: temporary files
// through the C runtime's wide-character calls, replaced with MoveFileExW.
#include "cli/atomic_file.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "cli/file_names.h"

namespace cli {

namespace {

// Stages output in a hidden temporary file, so the destination never shows half-written content
// while the run goes on. The constructor follows links, asks KindOf what the destination is and
// creates the temporary: beside a regular or missing target, or in the system's temporary folder
// for a device, pipe or standard output. Write and CopyFrom append until Finish closes fd_ and
// leaves it at -1. WriteThrough then copies the staged bytes into a device or pipe, while the
// file_names functions supply flush, link, rename and delete steps. Discard undoes whatever has
// been created so far.
[[noreturn]] void Fail(const std::filesystem::path& path, std::string_view reason) {
  throw std::runtime_error(fmt::format("cannot write '{}': {}", path.string(), reason));
}

[[noreturn]] void Fail(const std::filesystem::path& path, int error) { Fail(path, std::strerror(error)); }

// A system error as the C runtime's errno would name it, so that messages
// read as on other platforms; the number for the rest.
[[noreturn]] void FailWithSystemError(const std::filesystem::path& path, DWORD error) {
  // Fail does not return, so the grouped cases need no break.
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      Fail(path, ENOENT);
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      Fail(path, EACCES);
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      Fail(path, ENOSPC);
    case ERROR_NOT_SAME_DEVICE:
      Fail(path, EXDEV);
    case ERROR_WRITE_PROTECT:
      Fail(path, EROFS);
    default:
      Fail(path, fmt::format("system error {}", error));
  }
}

constexpr int kMaxLinks = 40;

// `destination` with the symbolic links of its last component followed to the end of the chain.
std::filesystem::path FollowLinks(const std::filesystem::path& destination) {
  std::filesystem::path target = destination;
  for (int hops = 0;; ++hops) {
    std::error_code error;
    // Up to 40 links are followed, on hops 0 to 39; a link still found at hop 40 fails with ELOOP,
    // which also ends a cycle. A path that is missing or is no link is returned as it stands.
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(target, error))) return target;
    if (hops == kMaxLinks) Fail(destination, ELOOP);
    const std::filesystem::path link = std::filesystem::read_symlink(target, error);
    if (error) Fail(destination, error.value());
    // A relative link counts from the link's own folder: "b.csv" read from "logs/a.csv" gives
    // "logs/b.csv".
    target = link.is_absolute() ? link : target.parent_path() / link;
  }
}

enum class Kind { kMissing, kRegular, kFolder, kThrough };

// What the destination is, asked of the file itself: a device such as NUL or
// CON, or a named pipe, is no file on disk and is written through.
Kind KindOf(const std::filesystem::path& target, const std::filesystem::path& destination) {
  // Access 0 asks for attributes only, so no read or write permission on the content is needed.
  // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder at all.
  HANDLE handle = CreateFileW(target.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return Kind::kMissing;
    // A pipe whose every instance is taken exists all the same.
    if (error == ERROR_PIPE_BUSY) return Kind::kThrough;
    FailWithSystemError(destination, error);
  }
  const DWORD type = GetFileType(handle);
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = type == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info) != 0;
  CloseHandle(handle);
  if (type != FILE_TYPE_DISK) return Kind::kThrough;
  if (!known) FailWithSystemError(destination, GetLastError());
  return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Kind::kFolder : Kind::kRegular;
}

// Sole owner of a C runtime descriptor: copying is deleted because two owners would close the same
// number twice. The destructor ignores a failed close, so code that must know whether its output
// arrived calls Close.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) _close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return fd_; }
  void Close(const std::filesystem::path& name) {
    if (_close(std::exchange(fd_, -1)) != 0) Fail(name, errno);
  }

 private:
  int fd_;
};

void WriteAll(int fd, const char* data, std::size_t size, const std::filesystem::path& name) {
  while (size > 0) {
    // _write returns an int, so a request is capped at INT_MAX to keep its count representable.
    // With 3221225472 bytes the first request is for 2147483647, and the loop goes on from
    // wherever the write stopped.
    const auto chunk = static_cast<unsigned>(std::min<std::size_t>(size, INT_MAX));
    const int n = _write(fd, data, chunk);
    if (n < 0) Fail(name, errno);
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

void CopyBytes(int from, int to, std::uintmax_t limit, const std::filesystem::path& name) {
  char chunk[1 << 16];
  while (limit > 0) {
    // The limit bounds each read: for 100000 bytes the requests are 65536 and then 34464, if the
    // first is filled. A source that ends earlier stops the copy without an error.
    const int n = _read(from, chunk, static_cast<unsigned>(std::min<std::uintmax_t>(sizeof chunk, limit)));
    if (n < 0) Fail(name, errno);
    if (n == 0) return;
    WriteAll(to, chunk, static_cast<std::size_t>(n), name);
    limit -= static_cast<std::uintmax_t>(n);
  }
}

int Open(const std::filesystem::path& file, int flags, const std::filesystem::path& name) {
  // Binary mode keeps the runtime from translating line ends, and _O_NOINHERIT keeps child
  // processes from holding the file open. The permission bits matter only with _O_CREAT.
  const int fd = _wopen(file.c_str(), flags | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
  if (fd < 0) Fail(name, errno);
  return fd;
}

// A descriptor of its own for standard output, writing bytes as they are (no CRLF).
int StandardOutput(const std::filesystem::path& name) {
  // The duplicate can be closed by its Descriptor while the process's own stdout stays open.
  const int fd = _dup(_fileno(stdout));
  if (fd < 0) Fail(name, errno);
  _setmode(fd, _O_BINARY);
  return fd;
}

// A new file of a name no other process picks: the pattern's X's replaced by
// a counter mixed with the process id and the clock, created exclusively.
int CreateUnique(std::wstring& pattern) {
  static std::atomic<unsigned> counter{0};
  // The last run of X's is the one to fill, since the destination's own name may contain another.
  const std::size_t xs = pattern.rfind(L"XXXXXX");
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned value = GetCurrentProcessId() * 2654435761U ^ GetTickCount() ^ (counter.fetch_add(1) * 40503U);
    // Writes six base-36 digits, lowest first: 37 becomes "110000". The pattern is changed in
    // place, so on success the caller holds the name of the created file.
    for (std::size_t i = 0; i < 6; ++i, value /= 36) pattern[xs + i] = L"0123456789abcdefghijklmnopqrstuvwxyz"[value % 36];
    const int fd = _wopen(pattern.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                          _S_IREAD | _S_IWRITE);
    // Only a name already taken is worth another attempt; other errors go straight back with errno
    // intact.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of turning into a copy that
// could be seen half done.
bool Replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace

AtomicFile::AtomicFile(std::filesystem::path destination) : destination_(std::move(destination)) {
  if (destination_ == kStandardOutput) {
    target_ = destination_;
    writesThrough_ = true;
  } else {
    target_ = FollowLinks(destination_);
    // A path ending in a separator, such as "out/", has no file name and is refused as a folder.
    if (target_.filename().empty()) Fail(destination_, EISDIR);
    const Kind kind = KindOf(target_, destination_);
    if (kind == Kind::kFolder) Fail(destination_, EISDIR);
    writesThrough_ = kind == Kind::kThrough;
  }

  std::filesystem::path folder;
  if (writesThrough_) {
    std::error_code error;
    folder = std::filesystem::temp_directory_path(error);
    if (error) Fail(destination_, error.value());
  } else {
    // The temporary shares the target's folder so that the later rename stays on one volume.
    folder = target_.parent_path();
    CreateFolders(folder);
  }
  // For "run.csv" the pattern is ".run.csv.XXXXXX".
  std::wstring pattern = (folder / (L"." + target_.filename().native() + L".XXXXXX")).native();
  fd_ = CreateUnique(pattern);
  if (fd_ < 0) {
    // Discard makes calls that can overwrite errno, so it is saved first. Discard is called by
    // hand because a constructor that throws gets no destructor call.
    const int error = errno;
    Discard();
    Fail(destination_, error);
  }
  // Set only once the file exists, so Discard cannot delete a file this object did not create.
  temporary_ = pattern;
}

AtomicFile::~AtomicFile() {
  if (!committed_) Discard();
}

void AtomicFile::CreateFolders(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> missing;
  // Collects missing folders from the innermost outwards. A root is its own parent, so without the
  // root_path check the walk could go on forever.
  for (std::filesystem::path p = folder; !p.empty() && p != p.root_path(); p = p.parent_path()) {
    std::error_code error;
    if (std::filesystem::symlink_status(p, error).type() != std::filesystem::file_type::not_found) break;
    missing.push_back(p);
  }
  // Creates the outermost first: with only "a" present, "a/b" comes before "a/b/c". A folder that
  // someone else made meanwhile gives EEXIST and is not recorded, so Discard leaves it alone.
  for (auto p = missing.rbegin(); p != missing.rend(); ++p) {
    if (_wmkdir(p->c_str()) == 0) {
      createdFolders_.push_back(*p);
    } else if (errno != EEXIST) {
      const int error = errno;
      Discard();
      Fail(destination_, error);
    }
  }
}

void AtomicFile::Discard() {
  // The order matters: Windows does not delete a file the runtime still holds open, and a folder
  // must be empty before it can go, hence innermost first.
  if (fd_ >= 0) _close(std::exchange(fd_, -1));
  if (!temporary_.empty()) _wunlink(temporary_.c_str());
  // _wrmdir removes only an empty folder: one that holds anything else stays.
  for (auto folder = createdFolders_.rbegin(); folder != createdFolders_.rend(); ++folder) _wrmdir(folder->c_str());
}

void AtomicFile::Write(const char* data, std::size_t size) {
  if (fd_ < 0) throw std::logic_error(fmt::format("a write to the finished output '{}'", destination_.string()));
  WriteAll(fd_, data, size, destination_);
}

void AtomicFile::CopyFrom(const std::filesystem::path& source, std::uintmax_t bytes) {
  if (fd_ < 0) throw std::logic_error(fmt::format("a write to the finished output '{}'", destination_.string()));
  Descriptor from(Open(source, _O_RDONLY, destination_));
  CopyBytes(from.get(), fd_, bytes, destination_);
}

void AtomicFile::Finish() {
  if (finished_) return;
  // fd_ becomes -1 before the result is known, so a failed close is not repeated by Discard.
  if (_close(std::exchange(fd_, -1)) != 0) Fail(destination_, errno);
  finished_ = true;
}

void AtomicFile::WriteThrough() {
  Descriptor from(Open(temporary_, _O_RDONLY, destination_));
  // No truncation: the destination is a device or a pipe, not a file.
  Descriptor to(destination_ == kStandardOutput ? StandardOutput(destination_)
                                                : Open(target_, _O_WRONLY, destination_));
  CopyBytes(from.get(), to.get(), std::numeric_limits<std::uintmax_t>::max(), destination_);
  // Closed explicitly to surface a late write error. If it throws, committed_ is still false and
  // the destructor removes the temporary.
  to.Close(destination_);
  // The temporary must be closed before it can be deleted.
  from.Close(destination_);
  _wunlink(temporary_.c_str());
  committed_ = true;
}

namespace file_names {

void Flush(const std::filesystem::path& file, const std::filesystem::path& destination) {
  // _commit needs a descriptor open for writing; without _O_TRUNC the content stays as it is.
  Descriptor content(Open(file, _O_WRONLY, destination));
  if (_commit(content.get()) != 0) cli::Fail(destination, errno);
}

SecondName AddName(const std::filesystem::path& existing, const std::filesystem::path& name) {
  // CreateHardLinkW takes the new name first. It does not overwrite, so a name already in use ends
  // as kImpossible.
  if (CreateHardLinkW(name.c_str(), existing.c_str(), nullptr) != 0) return SecondName::kMade;
  const DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? SecondName::kNoFile
                                                                        : SecondName::kImpossible;
}

std::error_code Replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  // The qualifier selects the MoveFileExW helper; a bare Replace would call this function again.
  if (cli::Replace(from, to)) return {};
  return {static_cast<int>(GetLastError()), std::system_category()};
}

void RemoveName(const std::filesystem::path& name) { _wunlink(name.c_str()); }

void Fail(const std::filesystem::path& destination, std::error_code error) {
  // Expects a Windows error code, as Replace returns it, not an errno value.
  FailWithSystemError(destination, static_cast<DWORD>(error.value()));
}

}  // namespace file_names

}  // namespace cli
