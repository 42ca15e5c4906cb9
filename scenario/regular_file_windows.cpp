// Reading regular input files, on Windows through the C runtime's wide-character calls.
#include <fcntl.h>
#include <fmt/format.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "scenario/message_text.h"
#include "scenario/regular_file.h"

namespace scenario {

namespace {

// What a file that is not regular is, for the message: the C runtime reports
// a console or a device such as NUL as a character device, a pipe as a FIFO.
const char* KindOf(unsigned short mode) {
  if ((mode & _S_IFMT) == _S_IFDIR) return "a folder";
  if ((mode & _S_IFMT) == _S_IFIFO) return "a FIFO (named pipe)";
  if ((mode & _S_IFMT) == _S_IFCHR) return "a device";
  return "a special file";
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) _close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::string ReadRegularFile(const std::filesystem::path& file, std::uintmax_t sizeLimit) {
  const std::string name = Shown(file.string());
  const auto failed = [&](int error) {
    return InputFileError(fmt::format("cannot read '{}': {}", name, std::strerror(error)));
  };
  const auto tooLarge = [&] {
    return InputFileError(fmt::format("'{}' is larger than {}", name, SizeText(sizeLimit)));
  };
  const auto check = [&](const struct _stat64& status) {
    if ((status.st_mode & _S_IFMT) != _S_IFREG) {
      throw InputFileError(fmt::format("'{}' is {}, not a file", name, KindOf(status.st_mode)));
    }
    if (static_cast<std::uintmax_t>(status.st_size) > sizeLimit) throw tooLarge();
  };

  struct _stat64 status {};
  // A folder cannot be opened at all; the check before the open names it.
  if (_wstat64(file.c_str(), &status) == 0 && (status.st_mode & _S_IFMT) == _S_IFDIR) check(status);
  // Opening does not block on Windows, not even for a pipe or a console; the
  // check on the open descriptor is what decides.
  const Descriptor fd(_wopen(file.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT));
  if (fd.get() < 0) throw failed(errno);
  if (_fstat64(fd.get(), &status) != 0) throw failed(errno);
  check(status);

  std::string content(static_cast<std::size_t>(status.st_size), '\0');
  std::size_t filled = 0;
  // Reads up to one byte beyond the limit, so that a file that has grown past it is seen.
  while (filled <= sizeLimit) {
    if (filled == content.size()) content.resize(std::min<std::uintmax_t>(sizeLimit + 1, filled + 65536));
    const auto wanted = static_cast<unsigned>(std::min<std::size_t>(content.size() - filled, INT_MAX));
    const int got = _read(fd.get(), content.data() + filled, wanted);
    if (got < 0) throw failed(errno);
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  if (filled > sizeLimit) throw tooLarge();
  content.resize(filled);
  return content;
}

}  // namespace scenario
