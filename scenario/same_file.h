// Whether two paths name one file, so that an output never overwrites an input or another output.
#pragma once

#include <filesystem>

namespace scenario {

// True when both exist and are the same file (same device and inode) once
// symbolic links are followed: hard links and links to it included. False
// when either does not exist.
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace scenario
