// Opening a block module together with the description file beside it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "cli/block_description.h"
#include "host/block_library.h"

namespace cli {

struct LoadedBlock {
  std::shared_ptr<const host::BlockLibrary> library;
  std::optional<BlockDescription> description;  // absent when no file lies beside the module
};

// Opens the module (by name from the block search path, or by path). Throws
// std::runtime_error with one line naming what was tried when nothing loads;
// a malformed description file is a ScenarioError.
LoadedBlock LoadBlock(const std::string& reference);

}  // namespace cli
