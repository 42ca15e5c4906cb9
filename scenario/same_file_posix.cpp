// File identity through stat(): device and inode number.
#include <sys/stat.h>

#include "scenario/same_file.h"

namespace scenario {

// stat() rather than std::filesystem::equivalent, which reports an error for two
// devices or FIFOs instead of comparing them.
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  struct stat first {
  }, second{};
  if (stat(a.c_str(), &first) != 0 || stat(b.c_str(), &second) != 0) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace scenario
