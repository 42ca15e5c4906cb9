// Input sources and CSV columns for a registered block.
#include "scenario/run_layout.h"

#include "scenario/signal_names.h"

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

std::vector<std::string> CsvColumns(const BlockDescription& description, const sim::BlockLayout& layout,
                                    const sim::SimulationOptions& options) {
  std::vector<std::string> columns{"time"};
  const auto add = [&](SignalNames signals) {
    for (std::string& name : signals.names) columns.push_back(std::move(name));
  };
  add(OutputElements(description, layout));
  if (options.recordInputs) add(InputElements(description, layout));
  if (options.recordStates) add(StateElements(description, layout));
  return columns;
}

}  // namespace scenario
