// Support for the output-file tests: what a folder holds.
#pragma once

#include <filesystem>
#include <set>
#include <string>

namespace cli_testing {

// Every entry below `folder`, relative to it, folders with a trailing '/'.
// Links are listed, not followed, so a stray temporary file anywhere shows.
inline std::set<std::string> Listing(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    std::string name = entry.path().lexically_relative(folder).string();
    if (entry.is_directory() && !entry.is_symlink()) name += '/';
    names.insert(name);
  }
  return names;
}


}  // namespace cli_testing
