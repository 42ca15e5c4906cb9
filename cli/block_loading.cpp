// Opening block modules and their descriptions.
#include "cli/block_loading.h"

#include <fmt/format.h>

#include <stdexcept>

#include "host/host_error.h"

namespace cli {

LoadedBlock LoadBlock(const std::string& reference) {
  LoadedBlock block;
  try {
    block.library = host::BlockLibrary::Open(reference);
  } catch (const host::HostError& error) {
    // The loader lists every place it tried, one per line; keep the message to one.
    std::string text = error.what();
    const char* separator = " ";
    for (std::size_t at; (at = text.find("\n  ")) != std::string::npos; separator = "; ") text.replace(at, 3, separator);
    throw std::runtime_error(text);
  }
  const std::filesystem::path file = DescriptionPathFor(block.library->path());
  std::error_code ignored;
  if (std::filesystem::exists(file, ignored)) block.description = ReadBlockDescription(file);
  return block;
}

}  // namespace cli
