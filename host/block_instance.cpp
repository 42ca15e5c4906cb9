// The driveable block instance.
#include "host/block_instance.h"

#include <algorithm>

#include "frame/missing_methods.h"
#include "host/host_error.h"

namespace host {

namespace {

// Blocks linked into the program share the program's one copy of the frame,
// and so its library-wide values: one gate for all of them.
std::shared_ptr<StartGate> LinkedStartGate() {
  // The function-local static is built once, at the first call, even when several threads arrive
  // together. Each instance made from a method table then shares ownership of this same gate,
  // while an instance made from a library takes the gate of that library.
  static const auto gate = std::make_shared<StartGate>();
  return gate;
}

}  // namespace

// Size in bytes of one element of a host data type. The result 0 stands for an id with no known
// size, which includes DYNAMICALLY_TYPED, and AllocateVectors relies on that 0 to refuse a DWork
// vector.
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

const char* PhaseName(BlockInstance::Phase phase) {
  using Phase = BlockInstance::Phase;
  // The switch has no default label, so a compiler that warns about unhandled enumerators can
  // point out a phase added without a name. The return after it covers values outside the
  // enumeration.
  switch (phase) {
    case Phase::kUnregistered:
      return "unregistered";
    case Phase::kRegistrationFailed:
      return "registration failed";
    case Phase::kRegistered:
      return "registered";
    case Phase::kSampleTimesSet:
      return "sample times set";
    case Phase::kAllocated:
      return "allocated";
    case Phase::kRunning:
      return "running";
    case Phase::kStartFailed:
      return "start failed";
    case Phase::kTerminated:
      return "terminated";
  }
  return "unknown";
}

BlockInstance::BlockInstance(std::shared_ptr<const BlockLibrary> library) : library_(std::move(library)) {
  if (!library_) throw HostError("BlockInstance needs a loaded block library");
  gate_ = library_->startGate();
  // Both records point to root_ because ssIsMajorTimeStep and ssIsSampleHit read the step flag and
  // the task hits through S->root. The root points to itself so that the same accessors work on it
  // too.
  block_.root = &root_;
  root_.root = &root_;
  library_->RegisterMethods(&block_);
  // With a root count of 0, ssIsSampleHit finds each index outside the root's table and reports a
  // hit at every call. That is the behaviour until a caller sets a real table.
  SetRootSampleTimes(0, {});
  gate_->Join(caller_);  // last: a constructor that throws leaves nothing behind
}

BlockInstance::BlockInstance(const SFunctionMethods& methods) : gate_(LinkedStartGate()) {
  // InitializeSizes calls this method without a null test, so a table lacking it is refused here,
  // before the instance joins the gate.
  if (methods.mdlInitializeSizes == nullptr) throw HostError("the block's method table has no mdlInitializeSizes");
  block_.root = &root_;
  root_.root = &root_;
  block_.methods = methods;
  // Works on the instance's own copy of the table, so the caller's `methods` stays as it was. The
  // module glue does the same step for a block loaded as a library.
  InstallMissingMethods(block_.methods);
  SetRootSampleTimes(0, {});
  gate_->Join(caller_);
}

BlockInstance::~BlockInstance() {
  // Termination comes before leaving the gate because it may still call mdlTerminate through a
  // GatedCall.
  Terminate();
  gate_->Leave(caller_);
}

void BlockInstance::RefuseIndex(const char* call, int_T index, std::size_t count) {
  throw HostError(std::string(call) + " refused: index " + std::to_string(index) + " is out of range (" +
                  std::to_string(count) + (count == 1 ? " entry)" : " entries)"));
}

void BlockInstance::RefuseCount(const char* call, std::size_t given, std::size_t count) {
  throw HostError(std::string(call) + " refused: " + std::to_string(given) + " values for " + std::to_string(count) +
                  (count == 1 ? " entry" : " entries"));
}

// Always throws, and the callers depend on that: they carry on below a Refuse without a return of
// their own. The message names the current phase, so a wrong call order can be read from it.
void BlockInstance::Refuse(const char* call, const std::string& reason) const {
  throw HostError(std::string(call) + " refused: the instance is " + PhaseName(phase_) + "; " + reason);
}

void BlockInstance::RefuseRunTime(const char* call, const char* method) const {
  // In the running phase the only reason left for a refusal is a method the block lacks. This call
  // throws, so the general message below is reached only in the other phases.
  if (phase_ == Phase::kRunning) Refuse(call, std::string("the block has no ") + method);
  Refuse(call, "run-time methods need a successful Start and come before Terminate");
}

// The blocks read as many parameter arrays as they registered, without
// counting the ones given: a check or a start with another count would read
// past them.
void BlockInstance::RequireParameterCount(const char* call) const {
  // This is the count the block registered through ssSetNumSFcnParams. InitializeSizes resets it
  // to 0 before the block registers again.
  const int_T expected = block_.sizes.numSFcnParams;
  if (block_.numSFcnParamsGiven != expected) {
    Refuse(call, "the block takes " + std::to_string(expected) + (expected == 1 ? " parameter, " : " parameters, ") +
                     std::to_string(block_.numSFcnParamsGiven) + " given");
  }
}

PortRegistration BlockInstance::inputPort(int_T port) const {
  const InputPortInfo& info = block_.inputs[Registered(port, block_.sizes.numInputPorts, kMaxPorts, "inputPort")];
  return {info.width, info.dataType, info.directFeedThrough != 0, info.sampleTime, info.offsetTime};
}

PortRegistration BlockInstance::outputPort(int_T port) const {
  const OutputPortInfo& info = block_.outputs[Registered(port, block_.sizes.numOutputPorts, kMaxPorts, "outputPort")];
  // The record keeps no feedthrough setting for outputs, so that member is always false here.
  return {info.width, info.dataType, false, info.sampleTime, info.offsetTime};
}

SampleTimeRegistration BlockInstance::sampleTime(int_T index) const {
  // ssSetNumSampleTimes stores whatever count the block gives, unlike the port setters, so the
  // registered count alone does not keep an index inside the record's arrays. The capacity is
  // therefore passed along with it.
  const std::size_t i = Registered(index, block_.sizes.numSampleTimes, kMaxSampleTimes, "sampleTime");
  return {block_.sampleTimes[i], block_.offsetTimes[i]};
}

DWorkRegistration BlockInstance::dworkRegistration(int_T index) const {
  const DWorkInfo& info = block_.dwork[Registered(index, block_.sizes.numDWork, kMaxDWork, "dworkRegistration")];
  return {info.name, info.width, info.dataType, info.usageType};
}

// Answers from the installed table, after InstallMissingMethods has worked on it, so the result
// can differ from the table handed to the constructor.
bool BlockInstance::HasMethod(BlockMethod method) const {
  const SFunctionMethods& m = block_.methods;
  switch (method) {
    case BlockMethod::kCheckParameters:
      return m.mdlCheckParameters != nullptr;
    case BlockMethod::kInitializeSampleTimes:
      return m.mdlInitializeSampleTimes != nullptr;
    case BlockMethod::kStart:
      return m.mdlStart != nullptr;
    case BlockMethod::kInitializeConditions:
      return m.mdlInitializeConditions != nullptr;
    case BlockMethod::kOutputs:
      return m.mdlOutputs != nullptr;
    case BlockMethod::kUpdate:
      return m.mdlUpdate != nullptr;
    case BlockMethod::kDerivatives:
      return m.mdlDerivatives != nullptr;
    case BlockMethod::kZeroCrossings:
      return m.mdlZeroCrossings != nullptr;
    case BlockMethod::kTimeOfNextVarHit:
      return m.mdlGetTimeOfNextVarHit != nullptr;
    case BlockMethod::kTerminate:
      return m.mdlTerminate != nullptr;
  }
  return false;
}

void BlockInstance::SetParameters(std::vector<MxHandle> parameters) {
  if (phase_ >= Phase::kRunning) Refuse("SetParameters", "the parameter count is fixed at Start");
  // All arrays are examined before anything is replaced, so a null entry throws with the previous
  // parameters still installed.
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    if (!parameters[i]) throw HostError("SetParameters refused: parameter " + std::to_string(i) + " is null");
  }
  parameters_ = std::move(parameters);
  parameterViews_.clear();
  for (const auto& parameter : parameters_) parameterViews_.push_back(parameter.get());
  // The record borrows the buffer of parameterViews_, so the pointer must be set again after each
  // rebuild of that vector. SetParameter only overwrites an element in place and can leave the
  // pointer alone.
  block_.sfcnParams = parameterViews_.data();
  block_.numSFcnParamsGiven = static_cast<int_T>(parameterViews_.size());
  // Start refuses until CheckParameters, or a new InitializeSizes with the matching count, has
  // accepted the new arrays.
  parametersChecked_ = false;
}

// Replaces one parameter array and returns null when it was taken over. Before Start the array is
// only stored, to be checked later. In a running block it is installed, checked at once and taken
// out again if the block objects, in which case the block's message is returned.
const char* BlockInstance::SetParameter(int_T index, MxHandle parameter) {
  if (phase_ > Phase::kRunning) Refuse("SetParameter", "the simulation has ended");
  const std::size_t i = Checked(index, parameters_.size(), "SetParameter");
  if (!parameter) throw HostError("SetParameter refused: parameter " + std::to_string(index) + " is null");
  // Because it swaps, the same function also undoes itself: a second call with the same handle
  // puts the previous array back and refreshes the raw view the block reads.
  const auto install = [this, i](MxHandle& array) {
    std::swap(parameters_[i], array);
    parameterViews_[i] = parameters_[i].get();
  };
  install(parameter);  // `parameter` holds the previous array from here on
  if (phase_ != Phase::kRunning) {
    parametersChecked_ = false;
    return nullptr;
  }
  // A running block reads its parameters at its hits without checking them again.
  if (block_.methods.mdlCheckParameters == nullptr) return nullptr;
  // The status is emptied first so that anything found after the check comes from the check. An
  // error the running block had already reported is put back afterwards and is not mistaken for a
  // refusal of this array.
  const char* pending = std::exchange(block_.errorStatus, nullptr);
  {
    const GatedCall call(*this);
    block_.methods.mdlCheckParameters(&block_);
  }
  const char* refusal = std::exchange(block_.errorStatus, pending);
  // The running block continues with the array it had before, and the refused one is released with
  // the local handle.
  if (refusal != nullptr) install(parameter);
  return refusal;
}

// Runs the block's registration on a cleared record. It may be repeated before Start, but each run
// sets the phase back: after AllocateVectors, another call leads to kRegistered, and
// InitializeSampleTimes and AllocateVectors must follow again before Start.
const char* BlockInstance::InitializeSizes() {
  if (phase_ >= Phase::kRunning) Refuse("InitializeSizes", "registration ends at Start");
  // The setters only overwrite what the block mentions, so ports, DWork entries and counts of an
  // earlier registration would otherwise survive. The clearing also drops the signal and DWork
  // pointers, which AllocateVectors sets anew.
  block_.sizes = SimStructSizes{};
  std::fill(std::begin(block_.inputs), std::end(block_.inputs), InputPortInfo{});
  std::fill(std::begin(block_.outputs), std::end(block_.outputs), OutputPortInfo{});
  std::fill(std::begin(block_.dwork), std::end(block_.dwork), DWorkInfo{});
  block_.errorStatus = nullptr;
  block_.refusedSetter = nullptr;
  {
    const GatedCall call(*this);
    block_.methods.mdlInitializeSizes(&block_);
  }
  // A block ends its registration silently where the host refuses a setting;
  // what it registered is then incomplete, and nothing may run on it.
  const bool registered = block_.errorStatus == nullptr && block_.refusedSetter == nullptr;
  phase_ = registered ? Phase::kRegistered : Phase::kRegistrationFailed;
  // With the registered count given, the block has checked its parameters here.
  parametersChecked_ = registered && block_.numSFcnParamsGiven == block_.sizes.numSFcnParams;
  // Null does not prove success: when the host refused a setter and the block ended silently,
  // there is no error status, yet the phase is kRegistrationFailed and InitializeSampleTimes will
  // refuse.
  return block_.errorStatus;
}

const char* BlockInstance::CheckParameters() {
  if (phase_ == Phase::kUnregistered) Refuse("CheckParameters", "it needs InitializeSizes first");
  if (phase_ > Phase::kRunning) Refuse("CheckParameters", "the simulation has ended");
  RequireParameterCount("CheckParameters");
  // The verdict on the arrays as they are now: a block that accepts them
  // leaves the status alone, so an earlier one is set aside first (and kept
  // for a running block, as SetParameter keeps it).
  const char* pending = std::exchange(block_.errorStatus, nullptr);
  if (block_.methods.mdlCheckParameters != nullptr) {
    const GatedCall call(*this);
    block_.methods.mdlCheckParameters(&block_);
  }
  // Before Start the verdict also stays in the record, where a message blocks Start and a null
  // clears an earlier refusal. Only a running block gets its former status back.
  const char* verdict = block_.errorStatus;
  parametersChecked_ = verdict == nullptr;
  if (phase_ == Phase::kRunning) block_.errorStatus = pending;
  return verdict;
}

const char* BlockInstance::InitializeSampleTimes() {
  // The comparison depends on the order of the Phase enumerators: a failed registration must rank
  // below kRegistered.
  if (phase_ < Phase::kRegistered) {
    Refuse("InitializeSampleTimes", block_.refusedSetter != nullptr
                                        ? std::string("the host refused the block's ") + block_.refusedSetter +
                                              " in InitializeSizes, so its registration is incomplete"
                                        : std::string("it needs a successful InitializeSizes first"));
  }
  if (phase_ >= Phase::kRunning) Refuse("InitializeSampleTimes", "sample times are fixed at Start");
  if (block_.methods.mdlInitializeSampleTimes == nullptr) {
    Refuse("InitializeSampleTimes", "the block has no mdlInitializeSampleTimes");
  }
  // The count was stored unchecked, and mdlInitializeSampleTimes writes one period and offset per
  // registered index, so a count of 17 would write past the 16 entries of the record.
  if (block_.sizes.numSampleTimes > kMaxSampleTimes) {
    Refuse("InitializeSampleTimes", "the block registered more sample times than the host record holds");
  }
  {
    const GatedCall call(*this);
    block_.methods.mdlInitializeSampleTimes(&block_);
  }
  // The phase only advances from kRegistered. A repeated call after AllocateVectors therefore
  // keeps kAllocated, and the vectors need not be allocated again.
  if (block_.errorStatus == nullptr && phase_ == Phase::kRegistered) phase_ = Phase::kSampleTimesSet;
  return block_.errorStatus;
}

// Sizes the host's buffers from the registration, fills them with zeros and points the record at
// them. A repeated call before Start discards earlier contents and may move the buffers, so
// pointers obtained before it must not be kept.
void BlockInstance::AllocateVectors() {
  if (phase_ < Phase::kSampleTimesSet) Refuse("AllocateVectors", "it needs InitializeSampleTimes first");
  if (phase_ >= Phase::kRunning) Refuse("AllocateVectors", "the vectors are fixed at Start");
  const SimStructSizes& sizes = block_.sizes;
  // A host that raised its limits past the record's capacity must not let the
  // registration index beyond the record's arrays.
  if (sizes.numInputPorts > kMaxPorts || sizes.numOutputPorts > kMaxPorts || sizes.numDWork > kMaxDWork) {
    Refuse("AllocateVectors", "the block registered more ports or DWork vectors than the host record holds");
  }
  // Negative counts become 0 before the conversion, since -1 as a std::size_t would be the largest
  // possible size.
  const auto count = [](int_T n) { return static_cast<std::size_t>(std::max(n, 0)); };
  // Every DWork type is tested before the first vector is touched, so a refusal leaves an earlier
  // allocation whole.
  for (std::size_t i = 0; i < count(sizes.numDWork); ++i) {
    if (DataTypeSize(block_.dwork[i].dataType) == 0) {
      Refuse("AllocateVectors", "DWork " + std::to_string(i) + " has an unknown data type");
    }
  }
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
    // The block reads inputs through one pointer per element. These addresses hold only while
    // inputs_[port] keeps its size, so later code must write the elements in place.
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
    // Rounds up to whole real_T elements, which also gives the storage the alignment of real_T.
    // With an 8-byte real_T, three int32 values take 12 bytes, and (12 + 7) / 8 gives 2 elements.
    dworkStorage_[i].assign((bytes + sizeof(real_T) - 1) / sizeof(real_T), 0.0);
    block_.dwork[i].data = dworkStorage_[i].data();
  }
  phase_ = Phase::kAllocated;
}

void BlockInstance::SetRootSampleTimes(int_T rootCount, std::span<const int_T> taskIds) {
  // Negative task ids are refused because ssIsSampleHit tests only the upper bound before it
  // indexes the hit flags. An id at or above rootCount is allowed and means a hit at every call:
  // with rootCount 2, task 2 always runs.
  if (rootCount < 0 || static_cast<std::size_t>(rootCount) > static_cast<std::size_t>(kMaxSampleTimes) * 4 ||
      taskIds.size() > static_cast<std::size_t>(kMaxSampleTimes) ||
      std::any_of(taskIds.begin(), taskIds.end(), [](int_T task) { return task < 0; })) {
    throw HostError("SetRootSampleTimes refused: root sample-time table out of range");
  }
  root_.sizes.numSampleTimes = rootCount;
  // All flags start cleared, so tasks covered by the table have no hit until one is set. The
  // assignment may move the buffer, which is why the root's pointer is renewed right after it.
  taskHits_.assign(static_cast<std::size_t>(rootCount) + 1, 0);  // +1: never an empty buffer
  root_.taskHits = taskHits_.data();
  // Sample-time indices beyond the given ids fall back to task 0 instead of keeping an id from an
  // earlier table.
  std::fill(std::begin(block_.sampleTimeTaskIDs), std::end(block_.sampleTimeTaskIDs), 0);
  std::copy(taskIds.begin(), taskIds.end(), std::begin(block_.sampleTimeTaskIDs));
}

void BlockInstance::SetAllTaskHits(bool hit) { std::fill(taskHits_.begin(), taskHits_.end(), hit ? 1 : 0); }

BlockInstance::Memory BlockInstance::SaveMemory() const {
  // The values are listed in the member order of Memory, and both must change together. The copy
  // covers the host's vectors and two flags; parameters, the phase, the error status and whatever
  // the block's user data points to are not in it.
  return {contStates_, dX_, zcs_, disabled_, taskHits_, inputs_, outputs_, dworkStorage_, root_.majorTimeStep,
          block_.solverNeedsReset};
}

void BlockInstance::RestoreMemory(const Memory& memory) {
  const auto sameShape = [](const auto& saved, const auto& current) {
    if (saved.size() != current.size()) return false;
    for (std::size_t i = 0; i < saved.size(); ++i) {
      if (saved[i].size() != current[i].size()) return false;
    }
    return true;
  };
  // Everything is compared before the first copy, so a mismatch throws with the instance
  // unchanged. The task hits count too: memory saved under a root table of another length is
  // refused.
  if (memory.states.size() != contStates_.size() || memory.derivatives.size() != dX_.size() ||
      memory.zeroCrossings.size() != zcs_.size() || memory.disabled.size() != disabled_.size() ||
      memory.taskHits.size() != taskHits_.size() || !sameShape(memory.inputs, inputs_) ||
      !sameShape(memory.outputs, outputs_) || !sameShape(memory.dwork, dworkStorage_)) {
    throw HostError("RestoreMemory refused: the memory was saved with other sizes");
  }
  std::copy(memory.states.begin(), memory.states.end(), contStates_.begin());
  std::copy(memory.derivatives.begin(), memory.derivatives.end(), dX_.begin());
  std::copy(memory.zeroCrossings.begin(), memory.zeroCrossings.end(), zcs_.begin());
  std::copy(memory.disabled.begin(), memory.disabled.end(), disabled_.begin());
  std::copy(memory.taskHits.begin(), memory.taskHits.end(), taskHits_.begin());
  // Copies element by element instead of assigning the vectors, so the buffers stay where they are
  // and the pointers in the record, including those to each input element, remain valid.
  const auto copyEach = [](const auto& from, auto& to) {
    for (std::size_t i = 0; i < from.size(); ++i) std::copy(from[i].begin(), from[i].end(), to[i].begin());
  };
  copyEach(memory.inputs, inputs_);
  copyEach(memory.outputs, outputs_);
  copyEach(memory.dwork, dworkStorage_);
  root_.majorTimeStep = memory.majorTimeStep;
  block_.solverNeedsReset = memory.solverNeedsReset;
}

const char* BlockInstance::Start() {
  if (phase_ >= Phase::kRunning) Refuse("Start", "a new simulation needs a new instance");
  if (phase_ != Phase::kAllocated) {
    Refuse("Start", "it needs InitializeSizes, InitializeSampleTimes and AllocateVectors first");
  }
  RequireParameterCount("Start");
  // Catches arrays replaced after the block last accepted them; the count test above would let a
  // replacement of equal number through.
  if (!parametersChecked_) Refuse("Start", "the parameters changed since their last check (CheckParameters)");
  if (block_.errorStatus != nullptr) Refuse("Start", std::string("an error status is set: ") + block_.errorStatus);
  if (block_.methods.mdlOutputs == nullptr) Refuse("Start", "the block has no mdlOutputs");
  if (block_.methods.mdlStart != nullptr) gate_->Start(caller_, [this] { block_.methods.mdlStart(&block_); });
  // Both outcomes rank at or above kRunning, so Start cannot be tried twice on one instance. A
  // failed start still counts as started for Terminate, which then calls mdlTerminate.
  phase_ = block_.errorStatus == nullptr ? Phase::kRunning : Phase::kStartFailed;
  return block_.errorStatus;
}

const char* BlockInstance::InitializeConditions() {
  if (phase_ != Phase::kRunning) {
    Refuse("InitializeConditions", "it needs a successful Start and comes before Terminate");
  }
  if (block_.methods.mdlInitializeConditions != nullptr) {
    const GatedCall call(*this);
    block_.methods.mdlInitializeConditions(&block_);
  }
  // An error reported here leaves the phase at kRunning, so the caller has to look at the returned
  // status. A status still pending from an earlier call is returned as well.
  return block_.errorStatus;
}

void BlockInstance::Terminate() {
  // Read before the phase changes below. An instance that never reached Start is only marked as
  // terminated, without a call into the block.
  const bool started = phase_ == Phase::kRunning || phase_ == Phase::kStartFailed;
  // Set before the block is called, so a second Terminate, such as the one in the destructor,
  // finds nothing left to do and mdlTerminate runs at most once.
  phase_ = Phase::kTerminated;
  if (started && block_.methods.mdlTerminate != nullptr) {
    const GatedCall call(*this);
    block_.methods.mdlTerminate(&block_);
  }
}

}  // namespace host
