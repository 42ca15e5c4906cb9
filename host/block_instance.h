// One driveable block instance: owns the host record, its buffers and the root record.
//
// The engine and the tests both drive blocks through this class; nothing else
// touches the record. The caller chooses the step kind and the task hit flags
// before each run-time call. Every buffer the record points to is allocated
// zero-filled by AllocateVectors() after mdlInitializeSampleTimes.
//
// The instance follows the host's call order and refuses a call out of order
// with a HostError naming the call and the phase, before the block sees it:
//
//   unregistered --InitializeSizes--> registered (or registration failed)
//   registered --InitializeSampleTimes--> sample times set --AllocateVectors--> allocated
//   allocated --Start--> running (or start failed) --Terminate--> terminated
//
// InitializeSizes may run again before Start (registration then starts over).
// CheckParameters needs a registration and the registered parameter count;
// Start also needs parameters that passed a check since they last changed;
// InitializeConditions and the run-time methods need a running instance. A
// simulation ends at a failed Start or at Terminate: one instance runs once.
#pragma once

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "frame/simstruc.h"
#include "host/block_library.h"
#include "host/mx_handle.h"

namespace host {

// A port as the block registered it.
struct PortRegistration {
  int_T width = 0;
  DTypeId dataType = DYNAMICALLY_TYPED;
  bool directFeedThrough = false;  // of an input port
  real_T sampleTime = 0.0;
  real_T offsetTime = 0.0;
};

// A block sample time: period and offset.
struct SampleTimeRegistration {
  real_T period = 0.0;
  real_T offset = 0.0;
};

// A DWork vector as the block registered it.
struct DWorkRegistration {
  const char* name = nullptr;  // null: unnamed
  int_T width = 0;
  DTypeId dataType = SS_DOUBLE;
  int_T usageType = SS_DWORK_USED_AS_DWORK;
};

// The methods a block may leave out, for BlockInstance::HasMethod.
enum class BlockMethod {
  kCheckParameters,
  kInitializeSampleTimes,
  kStart,
  kInitializeConditions,
  kOutputs,
  kUpdate,
  kDerivatives,
  kZeroCrossings,
  kTimeOfNextVarHit,
  kTerminate,
};

class BlockInstance {
 public:
  enum class Phase {
    kUnregistered,        // constructed: options and parameters may be set
    kRegistrationFailed,  // mdlInitializeSizes set an error status, or the host refused one of its settings
    kRegistered,          // mdlInitializeSizes succeeded
    kSampleTimesSet,      // mdlInitializeSampleTimes succeeded
    kAllocated,           // the vectors of the registered sizes exist
    kRunning,             // mdlStart succeeded
    kStartFailed,         // mdlStart set an error status: only Terminate remains
    kTerminated,          // ended; nothing reaches the block any more
  };

  explicit BlockInstance(std::shared_ptr<const BlockLibrary> library);
  // A block linked into the program (tests, benchmarks): its method table, with
  // the missing optional methods answered as the glue answers them for a module.
  explicit BlockInstance(const SFunctionMethods& methods);
  ~BlockInstance();  // terminates a started instance
  BlockInstance(const BlockInstance&) = delete;
  BlockInstance& operator=(const BlockInstance&) = delete;

  Phase phase() const { return phase_; }
  // The registration setter the host refused in the last InitializeSizes, or null.
  const char* refusedSetter() const { return block_.refusedSetter; }

  // ---- configuration, before InitializeSizes ----
  HostLimits& limits() { return block_.limits; }
  void SetSimMode(int_T mode) { block_.simMode = mode; }
  void SetVariableStepSolver(bool variableStep) { block_.variableStepSolver = variableStep; }
  // Any arrays, not only valid ones: the block's own checks judge them. None
  // may be null. Before Start only: the count is fixed from then on.
  void SetParameters(std::vector<MxHandle> parameters);
  // Replaces one array (not null). Before Start the next check judges it; in a
  // running instance the block checks it at once, and a refused array is not
  // kept: the previous one stays and the block's message is returned (null
  // when accepted). The error status is left as it was.
  const char* SetParameter(int_T index, MxHandle parameter);
  const mxArray* parameter(int_T index) const {
    return parameters_[Checked(index, parameters_.size(), "parameter")].get();
  }
  int_T parameterCount() const { return static_cast<int_T>(parameters_.size()); }

  // ---- registration and start; each returns the error status (null: none) ----
  const char* InitializeSizes();  // clears earlier registration first
  const char* CheckParameters();
  const char* InitializeSampleTimes();
  // Allocates states, derivatives, disabled flags, zero-crossing signals, port
  // buffers and DWork storage for the registered sizes, all zero-filled.
  void AllocateVectors();
  // The root's sample-time count and the task id of each block sample-time index.
  void SetRootSampleTimes(int_T rootCount, std::span<const int_T> taskIds);
  // Instances of one library may run on several threads: mdlStart passes the
  // library's StartGate, and so does every other call into the block.
  const char* Start();
  const char* InitializeConditions();
  void Terminate();  // ends the instance, calling mdlTerminate after a Start (failed or not); later calls do nothing

  // ---- run-time methods: the caller sets the step kind and hits first ----
  void SetMajorTimeStep(bool major) { root_.majorTimeStep = major; }
  void SetTaskHit(int_T task, bool hit) {
    taskHits_[Checked(task, static_cast<std::size_t>(root_.sizes.numSampleTimes), "SetTaskHit")] = hit ? 1 : 0;
  }
  void SetAllTaskHits(bool hit);
  // Every task's flag at once, one per root task: a major step's hits.
  void SetTaskHits(std::span<const bool> hits) {
    const auto count = static_cast<std::size_t>(root_.sizes.numSampleTimes);
    if (hits.size() != count) [[unlikely]]
      RefuseCount("SetTaskHits", hits.size(), count);
    std::copy(hits.begin(), hits.end(), taskHits_.begin());
  }
  // One well-predicted test of the phase per call: the engine calls these millions of times.
  void Outputs() {
    if (phase_ != Phase::kRunning) [[unlikely]]
      RefuseRunTime("Outputs", "mdlOutputs");
    const GatedCall call(*this);
    block_.methods.mdlOutputs(&block_, 0);
  }
  void Update() {
    if (phase_ != Phase::kRunning || block_.methods.mdlUpdate == nullptr) [[unlikely]] {
      RefuseRunTime("Update", "mdlUpdate");
    }
    const GatedCall call(*this);
    block_.methods.mdlUpdate(&block_, 0);
  }
  void Derivatives() {
    if (phase_ != Phase::kRunning || block_.methods.mdlDerivatives == nullptr) [[unlikely]] {
      RefuseRunTime("Derivatives", "mdlDerivatives");
    }
    const GatedCall call(*this);
    block_.methods.mdlDerivatives(&block_);
  }
  // Outputs, then Derivatives unless mdlOutputs set an error status, in one
  // pass through the gate: a minor-step evaluation. Returns whether
  // mdlDerivatives ran.
  bool OutputsAndDerivatives() {
    if (phase_ != Phase::kRunning || block_.methods.mdlDerivatives == nullptr) [[unlikely]] {
      RefuseRunTime(phase_ != Phase::kRunning ? "Outputs" : "Derivatives",
                    phase_ != Phase::kRunning ? "mdlOutputs" : "mdlDerivatives");
    }
    const GatedCall call(*this);
    block_.methods.mdlOutputs(&block_, 0);
    if (block_.errorStatus != nullptr) [[unlikely]]
      return false;
    block_.methods.mdlDerivatives(&block_);
    return true;
  }
  // OutputsAndDerivatives for a caller that makes it many times while the
  // instance runs (the engine's solver requests): the phase is checked once,
  // when the caller takes these calls, instead of at every call. The caller
  // keeps them only while the instance runs: not past Terminate.
  class MinorStepCalls {
   public:
    bool OutputsAndDerivatives() const {
      if (derivatives_ == nullptr) [[unlikely]]
        instance_->RefuseRunTime("Derivatives", "mdlDerivatives");
      const GatedCall call(*instance_);
      outputs_(record_, 0);
      if (record_->errorStatus != nullptr) [[unlikely]]
        return false;
      derivatives_(record_);
      return true;
    }

   private:
    friend class BlockInstance;
    explicit MinorStepCalls(BlockInstance& instance)
        : instance_(&instance),
          record_(&instance.block_),
          outputs_(instance.block_.methods.mdlOutputs),
          derivatives_(instance.block_.methods.mdlDerivatives) {}

    BlockInstance* instance_;
    SimStruct* record_;
    void (*outputs_)(SimStruct*, int_T);
    void (*derivatives_)(SimStruct*);
  };
  // Refused with a HostError unless the instance runs.
  MinorStepCalls minorStepCalls() {
    if (phase_ != Phase::kRunning) RefuseRunTime("minorStepCalls", "mdlOutputs");
    return MinorStepCalls(*this);
  }
  void ZeroCrossings() {
    if (phase_ != Phase::kRunning || block_.methods.mdlZeroCrossings == nullptr) [[unlikely]] {
      RefuseRunTime("ZeroCrossings", "mdlZeroCrossings");
    }
    const GatedCall call(*this);
    block_.methods.mdlZeroCrossings(&block_);
  }
  void TimeOfNextVarHit() {
    if (phase_ != Phase::kRunning || block_.methods.mdlGetTimeOfNextVarHit == nullptr) [[unlikely]] {
      RefuseRunTime("TimeOfNextVarHit", "mdlGetTimeOfNextVarHit");
    }
    const GatedCall call(*this);
    block_.methods.mdlGetTimeOfNextVarHit(&block_);
  }

  // ---- what registration produced ----
  // Counts after InitializeSizes; an index beyond the registered count (or the
  // record's capacity) is refused with a HostError.
  const SimStructSizes& sizes() const { return block_.sizes; }
  PortRegistration inputPort(int_T port) const;
  PortRegistration outputPort(int_T port) const;
  // After InitializeSampleTimes.
  SampleTimeRegistration sampleTime(int_T index) const;
  // The root task of a block sample-time index, as SetRootSampleTimes gave it.
  int_T taskOf(int_T index) const {
    return block_.sampleTimeTaskIDs[Registered(index, block_.sizes.numSampleTimes, kMaxSampleTimes, "taskOf")];
  }
  DWorkRegistration dworkRegistration(int_T index) const;
  // The block's option flags; nullopt when registration ended before setting them.
  std::optional<uint32_T> options() const {
    return block_.sizes.optionsSet ? std::optional<uint32_T>(block_.sizes.options) : std::nullopt;
  }
  // Whether the method table fills the slot (the answers for missing optional
  // methods count: they are the block's answer).
  bool HasMethod(BlockMethod method) const;
  // The method table itself, for measuring a method's bare cost.
  const SFunctionMethods& methods() const { return block_.methods; }

  // ---- vectors and status ----
  std::span<real_T> states() { return {contStates_.data(), contStates_.size()}; }
  std::span<real_T> derivatives() { return {dX_.data(), dX_.size()}; }
  std::span<boolean_T> disabled() { return {disabled_.data(), disabled_.size()}; }
  std::span<real_T> zeroCrossings() { return {zcs_.data(), zcs_.size()}; }
  std::span<real_T> input(int_T port) { return inputs_[Checked(port, inputs_.size(), "input")]; }
  std::span<real_T> output(int_T port) { return outputs_[Checked(port, outputs_.size(), "output")]; }
  void* dwork(int_T index) { return block_.dwork[Checked(index, dworkStorage_.size(), "dwork")].data; }
  template <class T>
  T* dworkAs(int_T index) {
    return static_cast<T*>(dwork(index));
  }

  // Everything of the block that lives in the host's memory and a run-time
  // call may change: states, derivatives, disabled flags, zero-crossing
  // signals, port buffers, DWork, the step kind, the task hits and the reset
  // request. The block's own storage (its user data) is not in it.
  struct Memory {
    std::vector<real_T> states, derivatives, zeroCrossings;
    std::vector<boolean_T> disabled, taskHits;
    std::vector<std::vector<real_T>> inputs, outputs, dwork;
    bool majorTimeStep = true;
    bool solverNeedsReset = false;
  };
  // For evaluations that must each start alike (linearization). Restore
  // writes into the existing buffers, so the block's pointers stay valid; it
  // refuses a memory saved before AllocateVectors or SetRootSampleTimes changed the sizes.
  Memory SaveMemory() const;
  void RestoreMemory(const Memory& memory);

  // Reads and clears the block's reset request.
  bool TakeSolverReset() { return std::exchange(block_.solverNeedsReset, false); }
  const char* errorStatus() const { return block_.errorStatus; }
  void ClearErrorStatus() { block_.errorStatus = nullptr; }
  void* userData() const { return block_.userData; }

  // The record itself, for tests of the blocks' own use of it and of odd host states.
  const SimStruct& record() const { return block_; }
  SimStruct& record() { return block_; }

 private:
  // `index` as a position below `count`; HostError naming `call` otherwise.
  static std::size_t Checked(int_T index, std::size_t count, const char* call) {
    if (index < 0 || static_cast<std::size_t>(index) >= count) [[unlikely]]
      RefuseIndex(call, index, count);
    return static_cast<std::size_t>(index);
  }
  // `index` below the registered `count`, which may exceed the record's `capacity`.
  static std::size_t Registered(int_T index, int_T count, int_T capacity, const char* call) {
    return Checked(index, static_cast<std::size_t>(std::clamp<int_T>(count, 0, capacity)), call);
  }
  // A call into the block, past the library's start gate for its duration.
  class GatedCall {
   public:
    explicit GatedCall(BlockInstance& instance) : caller_(instance.caller_) { instance.gate_->Enter(caller_); }
    ~GatedCall() { StartGate::Exit(caller_); }
    GatedCall(const GatedCall&) = delete;
    GatedCall& operator=(const GatedCall&) = delete;

   private:
    StartGate::Caller& caller_;
  };

  [[noreturn]] static void RefuseIndex(const char* call, int_T index, std::size_t count);
  [[noreturn]] static void RefuseCount(const char* call, std::size_t given, std::size_t count);
  [[noreturn]] void Refuse(const char* call, const std::string& reason) const;
  [[noreturn]] void RefuseRunTime(const char* call, const char* method) const;
  void RequireParameterCount(const char* call) const;

  std::shared_ptr<const BlockLibrary> library_;  // null for a linked-in block
  std::shared_ptr<StartGate> gate_;              // the library's, or the one of every linked-in block
  StartGate::Caller caller_;
  SimStruct root_{};
  SimStruct block_{};
  Phase phase_ = Phase::kUnregistered;
  bool parametersChecked_ = false;  // the current arrays passed the block's check
  std::vector<MxHandle> parameters_;
  std::vector<const mxArray*> parameterViews_;
  std::vector<boolean_T> taskHits_;

  std::vector<real_T> contStates_, dX_, zcs_;
  std::vector<boolean_T> disabled_;
  std::vector<std::vector<real_T>> inputs_, outputs_;
  std::vector<std::vector<const real_T*>> inputPointers_;
  std::vector<std::vector<real_T>> dworkStorage_;  // doubles keep every element type aligned
};

// The phase's name as messages show it ("running", "start failed", ...).
const char* PhaseName(BlockInstance::Phase phase);

// Bytes of one element of a host data type; 0 for an unknown id.
std::size_t DataTypeSize(DTypeId id);

}  // namespace host
