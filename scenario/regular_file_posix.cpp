// Reading regular input files, on POSIX.
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "scenario/message_text.h"
#include "scenario/regular_file.h"

namespace scenario {

namespace {

// What a file that is not regular is, for the message.
const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "a special file";
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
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
  const auto check = [&](const struct stat& status) {
    if (!S_ISREG(status.st_mode)) {
      throw InputFileError(fmt::format("'{}' is {}, not a file", name, KindOf(status.st_mode)));
    }
    if (static_cast<std::uintmax_t>(status.st_size) > sizeLimit) throw tooLarge();
  };

  struct stat status {};
  if (::stat(file.c_str(), &status) != 0) throw failed(errno);
  check(status);
  // Non-blocking: should a FIFO have taken the file's place since, opening it
  // returns at once, and the second check refuses it.
  const Descriptor fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) throw failed(errno);
  if (::fstat(fd.get(), &status) != 0) throw failed(errno);
  check(status);

  std::string content(static_cast<std::size_t>(status.st_size), '\0');
  std::size_t filled = 0;
  // Reads up to one byte beyond the limit, so that a file that has grown past it is seen.
  while (filled <= sizeLimit) {
    if (filled == content.size()) content.resize(std::min<std::uintmax_t>(sizeLimit + 1, filled + 65536));
    const ssize_t got = ::read(fd.get(), content.data() + filled, content.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw failed(errno);
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  if (filled > sizeLimit) throw tooLarge();
  content.resize(filled);
  return content;
}

}  // namespace scenario
