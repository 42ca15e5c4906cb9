// Resolving paths through symbolic links.
#include "scenario/physical_path.h"

#include <algorithm>
#include <vector>

namespace scenario {

namespace {

// The kernel's own limit on links followed in one path.
constexpr int kMaxLinks = 40;

// Prepends the components of `path` to the pending ones (kept in reverse order).
void PushComponents(std::vector<std::filesystem::path>& pending, const std::filesystem::path& path) {
  const std::filesystem::path relative = path.relative_path();
  std::vector<std::filesystem::path> parts(relative.begin(), relative.end());
  pending.insert(pending.end(), parts.rbegin(), parts.rend());
}

}  // namespace

std::optional<std::filesystem::path> PhysicalPath(const std::filesystem::path& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) return std::nullopt;
  std::filesystem::path reached = absolute.root_path();
  std::vector<std::filesystem::path> pending;
  PushComponents(pending, absolute);
  int links = 0;
  while (!pending.empty()) {
    const std::filesystem::path part = std::move(pending.back());
    pending.pop_back();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      reached = reached.parent_path();
      continue;
    }
    std::filesystem::path next = reached / part;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(next, error))) {
      reached = std::move(next);
      continue;
    }
    if (++links > kMaxLinks) return std::nullopt;
    const std::filesystem::path target = std::filesystem::read_symlink(next, error);
    if (error) return std::nullopt;
    if (target.has_root_directory()) reached = target.root_path();
    PushComponents(pending, target);
  }
  return reached;
}

bool LeadsInside(const std::filesystem::path& path, const std::filesystem::path& folder) {
  const auto inner = PhysicalPath(path);
  const auto outer = PhysicalPath(folder);
  if (!inner || !outer) return false;
  // Component by component, so that /a/bc is not taken to lie inside /a/b.
  return std::mismatch(outer->begin(), outer->end(), inner->begin(), inner->end()).first == outer->end();
}

}  // namespace scenario
