// Opening block modules and their descriptions.
#include "cli/block_loading.h"

#include <fmt/format.h>

#include <stdexcept>

#include "host/host_error.h"

namespace cli {

// Opens a block module by path or by name and attaches its description if one lies beside it.
LoadedBlock LoadBlock(const std::string& reference) {
  LoadedBlock block;
  try {
    const std::filesystem::path path(reference);
    // A bare "pid" is looked up by name; "blocks/pid" is opened as a path.
    const bool isPath = path.has_parent_path() || path.extension() == host::ModuleSuffix();
    block.library = isPath ? host::BlockLibrary::OpenPath(path) : host::BlockLibrary::OpenByName(reference);
  } catch (const host::HostError& error) {
    throw std::runtime_error(error.what());
  }
  const std::filesystem::path file = DescriptionPathFor(block.library->path());
  std::error_code ignored;
  // A failed existence check counts as no description.
  if (std::filesystem::exists(file, ignored)) block.description = ReadBlockDescription(file);
  return block;
}

}  // namespace cli
