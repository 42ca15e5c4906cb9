// Input sources for a registered block.
#include "scenario/run_layout.h"

namespace scenario {

std::vector<std::unique_ptr<sim::Source>> MakeInputs(const Scenario& scenario, const sim::BlockLayout& layout) {
  // Where each output port's elements start in the engine's flattened outputs (for the PID controller).
  std::vector<std::size_t> outputOffsets;
  std::size_t offset = 0;
  for (const sim::PortLayout& port : layout.outputs) {
    outputOffsets.push_back(offset);
    offset += static_cast<std::size_t>(port.width);
  }
  std::vector<std::unique_ptr<sim::Source>> inputs;
  for (std::size_t port = 0; port < scenario.inputs.size(); ++port) {
    for (int element = 0; element < layout.inputs.at(port).width; ++element) {
      inputs.push_back(MakeSource(scenario.inputs[port], outputOffsets));
    }
  }
  return inputs;
}

}  // namespace scenario
