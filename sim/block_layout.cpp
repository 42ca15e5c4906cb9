// Reading a registered block into its description.
#include "sim/block_layout.h"

#include "host/block_instance.h"

namespace sim {

namespace {

// The sum of the port widths: ports of width 1 and 3 have 4 elements, and no ports give 0.
std::size_t Elements(const std::vector<PortLayout>& ports) {
  std::size_t count = 0;
  for (const PortLayout& port : ports) count += static_cast<std::size_t>(port.width);
  return count;
}

// The values are matched to PortLayout's members by position, so a change of their order there
// must be followed here.
PortLayout FromPort(const host::PortRegistration& port) {
  return {port.width, port.dataType, port.directFeedThrough, {port.sampleTime, port.offsetTime}};
}

}  // namespace

std::size_t BlockLayout::inputElements() const { return Elements(inputs); }
std::size_t BlockLayout::outputElements() const { return Elements(outputs); }

BlockLayout Describe(const host::BlockInstance& block) {
  using Phase = host::BlockInstance::Phase;
  const SimStructSizes& sizes = block.sizes();
  BlockLayout layout;
  layout.parameters = sizes.numSFcnParams;
  layout.continuousStates = sizes.numContStates;
  layout.discreteStates = sizes.numDiscStates;
  layout.zeroCrossings = sizes.numNonsampledZCs;
  layout.sampleTimeCount = sizes.numSampleTimes;
  for (int port = 0; port < sizes.numInputPorts; ++port) layout.inputs.push_back(FromPort(block.inputPort(port)));
  for (int port = 0; port < sizes.numOutputPorts; ++port) layout.outputs.push_back(FromPort(block.outputPort(port)));
  // Before this phase the list stays empty although sampleTimeCount is already set, so a reader
  // must go by the list's own size. The comparison relies on the phases being declared in the
  // order they are reached.
  if (block.phase() >= Phase::kSampleTimesSet) {
    for (int i = 0; i < sizes.numSampleTimes; ++i) {
      const host::SampleTimeRegistration rate = block.sampleTime(i);
      layout.sampleTimes.push_back({rate.period, rate.offset});
    }
  }
  for (int i = 0; i < sizes.numDWork; ++i) {
    const host::DWorkRegistration dwork = block.dworkRegistration(i);
    // A null name becomes an empty string, since a std::string cannot be made from a null pointer.
    layout.dwork.push_back(
        {dwork.name ? dwork.name : "", dwork.width, dwork.dataType, dwork.usageType == SS_DWORK_USED_AS_DSTATE});
  }
  layout.options = block.options();
  return layout;
}

}  // namespace sim
