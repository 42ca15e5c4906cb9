// What committing several files together asks of the file system: second
// names, replacing renames and flushes. Each platform's atomic_file_*.cpp
// implements them, so that the commit itself (atomic_file.cpp) is written once.
#pragma once

#include <filesystem>
#include <system_error>

namespace cli::file_names {

// Writes what the file holds through to its device; throws
// std::runtime_error naming `destination` when it cannot.
void Flush(const std::filesystem::path& file, const std::filesystem::path& destination);

enum class SecondName {
  kMade,        // `name` now names the file too
  kNoFile,      // there is no file at `existing`
  kImpossible,  // the file system keeps no second name of it
};
SecondName AddName(const std::filesystem::path& existing, const std::filesystem::path& name);

// Renames `from` to `to`, replacing what `to` named; the error, or none.
std::error_code Replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes the name (best effort: nothing to report when it fails).
void RemoveName(const std::filesystem::path& name);

// "cannot write 'DESTINATION': REASON", with the error named as the C library names it.
[[noreturn]] void Fail(const std::filesystem::path& destination, std::error_code error);

}  // namespace cli::file_names
