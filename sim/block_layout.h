// What a block registered, in one plain description for the engine and the command.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "frame/simstruc.h"
#include "sim/types.h"

namespace host {
class BlockInstance;
}

namespace sim {

struct PortLayout {
  int width = 0;
  DTypeId dataType = DYNAMICALLY_TYPED;
  bool directFeedThrough = false;  // inputs only
  SampleTime sampleTime;
};

struct DWorkLayout {
  std::string name;  // empty: unnamed
  int width = 0;
  DTypeId dataType = SS_DOUBLE;
  bool discreteState = false;  // used as a discrete state rather than as work memory
};

struct BlockLayout {
  int parameters = 0;
  int continuousStates = 0;
  int discreteStates = 0;
  int zeroCrossings = 0;
  int sampleTimeCount = 0;  // registered with the sizes
  std::vector<PortLayout> inputs, outputs;
  std::vector<SampleTime> sampleTimes;  // sampleTimeCount of them once the block set them; none before
  std::vector<DWorkLayout> dwork;
  std::optional<std::uint32_t> options;  // nullopt: registration ended before setting them

  // Elements over all ports, in port order.
  std::size_t inputElements() const;
  std::size_t outputElements() const;
};

// The registration of `block`, which has run InitializeSizes successfully;
// its sample times too once InitializeSampleTimes has succeeded.
BlockLayout Describe(const host::BlockInstance& block);

}  // namespace sim
