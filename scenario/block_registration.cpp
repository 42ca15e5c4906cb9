// Registering a block with its description's default parameters.
#include "scenario/block_registration.h"

#include <fmt/format.h>

#include <stdexcept>
#include <vector>

#include "host/block_instance.h"
#include "scenario/parameters.h"
#include "scenario/scenario_error.h"
#include "sim/errors.h"

namespace scenario {

// Loads a block, gives it its description's default parameters and runs the two registration
// steps, then records the resulting layout. Loading failures leave as ScenarioError, while an
// error text returned by the block becomes a BlockError. The instance is local, so the layout is
// taken before it ends.
RegisteredBlock RegisterWithDefaults(const std::string& reference, std::span<const std::filesystem::path> blockPath) {
  RegisteredBlock registered;
  try {
    // Named by the user: a module path is theirs to load.
    registered.block = LooksLikeModulePath(reference) ? LoadBlockFromPath(std::filesystem::absolute(reference))
                                                      : LoadBlockByName(reference, blockPath);
  } catch (const ScenarioError&) {
    // Passed on unchanged, ahead of the handler that would rebuild it from its text.
    throw;
  } catch (const std::runtime_error& error) {
    throw ScenarioError(error.what());
  }

  host::BlockInstance instance(registered.block.library);
  std::vector<host::MxHandle> parameters;
  if (registered.block.description) {
    // Parameters are passed by position, so the description's order must be the block's own.
    for (const ParameterItem& item : registered.block.description->parameters) {
      parameters.push_back(BuildParameterArray(ScalarParameter(item.defaultValue)));
    }
  }
  instance.SetParameters(std::move(parameters));
  // A null result means success; sizes come before sample times.
  if (const char* error = instance.InitializeSizes()) throw sim::BlockError(error);
  if (const char* error = instance.InitializeSampleTimes()) throw sim::BlockError(error);
  registered.layout = sim::Describe(instance);
  return registered;
}

std::string DataTypeName(DTypeId id) {
  switch (id) {
    case DYNAMICALLY_TYPED:
      return "dynamic";
    case SS_DOUBLE:
      return "double";
    case SS_SINGLE:
      return "single";
    case SS_INT8:
      return "int8";
    case SS_UINT8:
      return "uint8";
    case SS_INT16:
      return "int16";
    case SS_UINT16:
      return "uint16";
    case SS_INT32:
      return "int32";
    case SS_UINT32:
      return "uint32";
    case SS_BOOLEAN:
      return "boolean";
    case SS_POINTER:
      return "pointer";
    default:
      // An id outside the list is shown by number, such as "type 42".
      return fmt::format("type {}", id);
  }
}

}  // namespace scenario
