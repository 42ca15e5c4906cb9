// Opening block modules and their descriptions.
#include "scenario/block_loading.h"

#include <stdexcept>

#include "host/host_error.h"

namespace scenario {

namespace {

// Opens a block module by name or by path and attaches the description file beside it. Both ways
// pass through Load, which takes the opening step as a function and turns a HostError into a
// std::runtime_error.
template <class Open>
LoadedBlock Load(const Open& open) {
  LoadedBlock block;
  try {
    block.library = open();
  } catch (const host::HostError& error) {
    throw std::runtime_error(error.what());
  }
  const std::filesystem::path file = DescriptionPathFor(block.library->path());
  std::error_code ignored;
  // The error_code overload keeps a failed lookup from throwing; such a file counts as absent.
  if (std::filesystem::exists(file, ignored)) block.description = ReadBlockDescription(file);
  return block;
}

}  // namespace

LoadedBlock LoadBlockByName(const std::string& name, std::span<const std::filesystem::path> blockPath) {
  return Load([&] { return host::BlockLibrary::OpenByName(name, blockPath); });
}

LoadedBlock LoadBlockFromPath(const std::filesystem::path& module) {
  return Load([&] { return host::BlockLibrary::OpenPath(module); });
}

LoadedBlock LoadBlock(const BlockReference& reference, std::span<const std::filesystem::path> blockPath) {
  return reference.isPath ? LoadBlockFromPath(reference.path) : LoadBlockByName(reference.name, blockPath);
}

bool LooksLikeModulePath(const std::string& text) {
  const std::filesystem::path path(text);
  // "./pendulum" has a folder part and is a path; plain "pendulum" is a name.
  return path.has_parent_path() || text.ends_with(host::ModuleSuffix()) || text == "." || text == "..";
}

}  // namespace scenario
