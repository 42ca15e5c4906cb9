// Opening a block module together with the description file beside it.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "host/block_library.h"
#include "scenario/block_description.h"
#include "scenario/scenario.h"

namespace scenario {

struct LoadedBlock {
  std::shared_ptr<const host::BlockLibrary> library;
  std::optional<BlockDescription> description;  // absent when no file lies beside the module
};

// Loading a module runs its code, so a block given by name is looked up only
// in trusted folders: `blockPath` (the user's --block-path folders) first,
// then the folders of PLANTSIM_BLOCK_PATH and the build's own modules, never
// a scenario's folder or the working directory. Throws std::runtime_error
// with one line naming each place tried when nothing loads; a malformed
// description file is a ScenarioError.
LoadedBlock LoadBlockByName(const std::string& name, std::span<const std::filesystem::path> blockPath);

// Opens exactly the module at `module`: for a path the user gave or allowed.
LoadedBlock LoadBlockFromPath(const std::filesystem::path& module);

// The scenario's block: by name, or the module path ReadBlockReference allowed.
LoadedBlock LoadBlock(const BlockReference& reference, std::span<const std::filesystem::path> blockPath);

// Whether the text names a module file rather than a block: it has a folder
// part, ends in the modules' suffix, or is "." or "..".
bool LooksLikeModulePath(const std::string& text);

}  // namespace scenario
