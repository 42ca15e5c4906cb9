// Where a path leads once every symbolic link is followed, and whether that lies inside a folder.
//
// A scenario may write and load only inside folders it is given; a link or a
// ".." inside such a folder must not lead it out. The path is resolved one
// component at a time, as the kernel does on open: "." and ".." apply to the
// folder actually reached, and a link is followed even when its target does
// not exist yet (writing through a dangling link creates the target).
#pragma once

#include <filesystem>
#include <optional>

namespace scenario {

// The absolute path `path` reaches (relative paths from the working directory),
// with no link left in it; components that do not exist are kept as written.
// nullopt when links loop or cannot be read.
std::optional<std::filesystem::path> PhysicalPath(const std::filesystem::path& path);

// Whether `path` reaches `folder` itself or something below it.
bool LeadsInside(const std::filesystem::path& path, const std::filesystem::path& folder);

}  // namespace scenario
