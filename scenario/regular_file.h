// Reading an input file whole: only a regular file, and only up to a size limit.
//
// A scenario or table named by someone else may be a FIFO that blocks a read
// forever, or a device such as /dev/zero that never ends. The file is checked
// before it is opened, opened without blocking and checked again on the open
// descriptor, so that neither a FIFO nor a file swapped in between is read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace scenario {

// Why a file was not read, "'run.toml' is a folder, not a file"; file names shown escaped.
class InputFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The whole content of `file`, which must be a regular file (a symbolic link
// to one is followed) of at most `sizeLimit` bytes.
std::string ReadRegularFile(const std::filesystem::path& file, std::uintmax_t sizeLimit);

// "256 MiB": a size limit for messages.
std::string SizeText(std::uintmax_t bytes);

}  // namespace scenario
