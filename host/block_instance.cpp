// The driveable block instance.
#include "host/block_instance.h"

#include <algorithm>

#include "host/host_error.h"

namespace host {

std::size_t DataTypeSize(DTypeId id) {
  switch (id) {
    case SS_DOUBLE:
      return sizeof(real_T);
    case SS_SINGLE:
      return sizeof(real32_T);
    case SS_INT8:
    case SS_UINT8:
    case SS_BOOLEAN:
      return 1;
    case SS_INT16:
    case SS_UINT16:
      return 2;
    case SS_INT32:
    case SS_UINT32:
      return 4;
    case SS_POINTER:
      return sizeof(void*);
    default:
      return 0;
  }
}

BlockInstance::BlockInstance(std::shared_ptr<const BlockLibrary> library) : library_(std::move(library)) {
  block_.root = &root_;
  root_.root = &root_;
  library_->RegisterMethods(&block_);
  SetRootSampleTimes(0, {});
}

BlockInstance::BlockInstance(const SFunctionMethods& methods) {
  block_.root = &root_;
  root_.root = &root_;
  block_.methods = methods;
  SetRootSampleTimes(0, {});
}

BlockInstance::~BlockInstance() { Terminate(); }

void BlockInstance::SetParameters(std::vector<MxHandle> parameters) {
  parameters_ = std::move(parameters);
  parameterViews_.clear();
  for (const auto& parameter : parameters_) parameterViews_.push_back(parameter.get());
  block_.sfcnParams = parameterViews_.data();
  block_.numSFcnParamsGiven = static_cast<int_T>(parameterViews_.size());
}

void BlockInstance::SetParameter(int_T index, MxHandle parameter) {
  const auto i = static_cast<std::size_t>(index);
  if (i >= parameters_.size()) throw HostError("parameter index out of range");
  parameterViews_[i] = parameter.get();
  parameters_[i] = std::move(parameter);
}

const char* BlockInstance::InitializeSizes() {
  if (started_) throw HostError("InitializeSizes after Start");
  block_.sizes = SimStructSizes{};
  std::fill(std::begin(block_.inputs), std::end(block_.inputs), InputPortInfo{});
  std::fill(std::begin(block_.outputs), std::end(block_.outputs), OutputPortInfo{});
  std::fill(std::begin(block_.dwork), std::end(block_.dwork), DWorkInfo{});
  block_.errorStatus = nullptr;
  block_.methods.mdlInitializeSizes(&block_);
  return block_.errorStatus;
}

const char* BlockInstance::CheckParameters() {
  if (block_.methods.mdlCheckParameters != nullptr) block_.methods.mdlCheckParameters(&block_);
  return block_.errorStatus;
}

const char* BlockInstance::InitializeSampleTimes() {
  block_.methods.mdlInitializeSampleTimes(&block_);
  return block_.errorStatus;
}

void BlockInstance::AllocateVectors() {
  const SimStructSizes& sizes = block_.sizes;
  const auto count = [](int_T n) { return static_cast<std::size_t>(std::max(n, 0)); };
  contStates_.assign(count(sizes.numContStates), 0.0);
  dX_.assign(count(sizes.numContStates), 0.0);
  disabled_.assign(count(sizes.numContStates), 0);
  zcs_.assign(count(sizes.numNonsampledZCs), 0.0);
  block_.contStates = contStates_.data();
  block_.dX = dX_.data();
  block_.contStateDisabled = disabled_.data();
  block_.nonsampledZCs = zcs_.data();

  inputs_.assign(count(sizes.numInputPorts), {});
  inputPointers_.assign(count(sizes.numInputPorts), {});
  for (std::size_t port = 0; port < inputs_.size(); ++port) {
    inputs_[port].assign(count(block_.inputs[port].width), 0.0);
    for (real_T& element : inputs_[port]) inputPointers_[port].push_back(&element);
    block_.inputs[port].signalPtrs = inputPointers_[port].data();
  }
  outputs_.assign(count(sizes.numOutputPorts), {});
  for (std::size_t port = 0; port < outputs_.size(); ++port) {
    outputs_[port].assign(count(block_.outputs[port].width), 0.0);
    block_.outputs[port].signal = outputs_[port].data();
  }
  dworkStorage_.assign(count(sizes.numDWork), {});
  for (std::size_t i = 0; i < dworkStorage_.size(); ++i) {
    const DWorkInfo& info = block_.dwork[i];
    const std::size_t bytes = DataTypeSize(info.dataType) * count(info.width);
    if (DataTypeSize(info.dataType) == 0) throw HostError("DWork " + std::to_string(i) + " has an unknown data type");
    dworkStorage_[i].assign((bytes + sizeof(real_T) - 1) / sizeof(real_T), 0.0);
    block_.dwork[i].data = dworkStorage_[i].data();
  }
}

void BlockInstance::SetRootSampleTimes(int_T rootCount, std::span<const int_T> taskIds) {
  if (rootCount < 0 || static_cast<std::size_t>(rootCount) > static_cast<std::size_t>(kMaxSampleTimes) * 4 ||
      taskIds.size() > static_cast<std::size_t>(kMaxSampleTimes)) {
    throw HostError("root sample-time table out of range");
  }
  root_.sizes.numSampleTimes = rootCount;
  taskHits_.assign(static_cast<std::size_t>(rootCount) + 1, 0);  // +1: never an empty buffer
  root_.taskHits = taskHits_.data();
  std::fill(std::begin(block_.sampleTimeTaskIDs), std::end(block_.sampleTimeTaskIDs), 0);
  std::copy(taskIds.begin(), taskIds.end(), std::begin(block_.sampleTimeTaskIDs));
}

void BlockInstance::SetAllTaskHits(bool hit) { std::fill(taskHits_.begin(), taskHits_.end(), hit ? 1 : 0); }

const char* BlockInstance::Start() {
  if (started_) throw HostError("Start called twice on one instance");
  started_ = true;
  if (block_.methods.mdlStart != nullptr) block_.methods.mdlStart(&block_);
  return block_.errorStatus;
}

const char* BlockInstance::InitializeConditions() {
  if (block_.methods.mdlInitializeConditions != nullptr) block_.methods.mdlInitializeConditions(&block_);
  return block_.errorStatus;
}

void BlockInstance::Terminate() {
  if (!started_ || terminated_) return;
  terminated_ = true;
  if (block_.methods.mdlTerminate != nullptr) block_.methods.mdlTerminate(&block_);
}

}  // namespace host
