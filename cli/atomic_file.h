// A file written beside its destination and moved into place only when complete.
#pragma once

#include <cstdio>
#include <filesystem>

namespace cli {

// Creates a temporary file in the destination's folder (creating the folder
// if needed). Until Commit() renames it over the destination, whatever was
// there stays untouched; a writer destroyed without Commit() removes the
// temporary file. Throws std::runtime_error naming the file on any failure.
class AtomicFile {
 public:
  explicit AtomicFile(std::filesystem::path destination);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  const std::filesystem::path& destination() const { return destination_; }
  const std::filesystem::path& temporary() const { return temporary_; }
  std::FILE* stream() { return stream_; }

  void Write(const char* data, std::size_t size);
  // Closes the stream without renaming, for files another program fills (the
  // plot): it then writes to temporary() itself.
  void CloseStream();
  void Commit();

 private:
  std::filesystem::path destination_;
  std::filesystem::path temporary_;
  std::FILE* stream_ = nullptr;
  bool committed_ = false;
};

}  // namespace cli
