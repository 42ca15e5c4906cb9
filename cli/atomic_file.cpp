// Files that appear complete or not at all.
#include "cli/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>

namespace cli {

namespace {

[[noreturn]] void Fail(const std::filesystem::path& path, int error) {
  throw std::runtime_error(fmt::format("cannot write '{}': {}", path.string(), std::strerror(error)));
}

// mkstemp creates 0600; give the result the permissions a plain create would.
mode_t CreationMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

}  // namespace

AtomicFile::AtomicFile(std::filesystem::path destination) : destination_(std::move(destination)) {
  const std::filesystem::path folder = destination_.parent_path();
  if (!folder.empty()) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) Fail(destination_, error.value());
  }
  // Appended piecewise: GCC 12 at -O3 warns falsely (-Wrestrict) on chained string +.
  std::string hidden = ".";
  hidden += destination_.filename().string();
  hidden += ".XXXXXX";
  std::string pattern = (folder / hidden).string();
  const int fd = mkstemp(pattern.data());
  if (fd < 0) Fail(destination_, errno);
  temporary_ = pattern;
  if (fchmod(fd, CreationMode()) != 0 || (stream_ = fdopen(fd, "wb")) == nullptr) {
    const int error = errno;
    close(fd);
    unlink(temporary_.c_str());
    Fail(destination_, error);
  }
}

AtomicFile::~AtomicFile() {
  if (stream_ != nullptr) std::fclose(stream_);
  if (!committed_) unlink(temporary_.c_str());
}

void AtomicFile::Write(const char* data, std::size_t size) {
  if (std::fwrite(data, 1, size, stream_) != size) Fail(destination_, errno);
}

void AtomicFile::CloseStream() {
  if (stream_ == nullptr) return;
  const bool failed = std::ferror(stream_) != 0;
  const int closeResult = std::fclose(stream_);
  stream_ = nullptr;
  if (failed || closeResult != 0) Fail(destination_, errno == 0 ? EIO : errno);
}

void AtomicFile::Commit() {
  if (stream_ != nullptr && std::fflush(stream_) != 0) Fail(destination_, errno);
  if (stream_ != nullptr && fsync(fileno(stream_)) != 0) Fail(destination_, errno);
  CloseStream();
  if (std::rename(temporary_.c_str(), destination_.c_str()) != 0) Fail(destination_, errno);
  committed_ = true;
}

}  // namespace cli
