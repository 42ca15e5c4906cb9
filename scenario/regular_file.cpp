// Sizes of input files for messages; reading them is in regular_file_*.cpp.
#include "scenario/regular_file.h"

#include <fmt/format.h>

namespace scenario {

std::string SizeText(std::uintmax_t bytes) {
  if (bytes % (1U << 20) == 0) return fmt::format("{} MiB", bytes >> 20);
  if (bytes % (1U << 10) == 0) return fmt::format("{} KiB", bytes >> 10);
  return fmt::format("{} bytes", bytes);
}

}  // namespace scenario
