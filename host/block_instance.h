// One driveable block instance: owns the host record, its buffers and the root record.
//
// The engine and the tests both drive blocks through this class; nothing else
// touches the record. The caller chooses the step kind and the task hit flags
// before each run-time call. Every buffer the record points to is allocated
// zero-filled by AllocateVectors() after mdlInitializeSizes.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "frame/simstruc.h"
#include "host/block_library.h"
#include "host/mx_handle.h"

namespace host {

class BlockInstance {
 public:
  explicit BlockInstance(std::shared_ptr<const BlockLibrary> library);
  // A block linked into the program (tests, benchmarks): its method table as is.
  explicit BlockInstance(const SFunctionMethods& methods);
  ~BlockInstance();  // terminates a started instance
  BlockInstance(const BlockInstance&) = delete;
  BlockInstance& operator=(const BlockInstance&) = delete;


  // ---- configuration, before InitializeSizes ----
  HostLimits& limits() { return block_.limits; }
  void SetSimMode(int_T mode) { block_.simMode = mode; }
  void SetVariableStepSolver(bool variableStep) { block_.variableStepSolver = variableStep; }
  // Any arrays, not only valid ones: the block's own checks judge them.
  void SetParameters(std::vector<MxHandle> parameters);
  void SetParameter(int_T index, MxHandle parameter);
  const mxArray* parameter(int_T index) const { return parameters_.at(static_cast<std::size_t>(index)).get(); }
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
  const char* Start();
  const char* InitializeConditions();
  void Terminate();  // once after Start (failed or not); later calls do nothing

  // ---- run-time methods: the caller sets the step kind and hits first ----
  void SetMajorTimeStep(bool major) { root_.majorTimeStep = major; }
  void SetTaskHit(int_T task, bool hit) { taskHits_.at(static_cast<std::size_t>(task)) = hit ? 1 : 0; }
  void SetAllTaskHits(bool hit);
  void Outputs() { block_.methods.mdlOutputs(&block_, 0); }
  void Update() { block_.methods.mdlUpdate(&block_, 0); }
  void Derivatives() { block_.methods.mdlDerivatives(&block_); }
  void ZeroCrossings() { block_.methods.mdlZeroCrossings(&block_); }
  void TimeOfNextVarHit() { block_.methods.mdlGetTimeOfNextVarHit(&block_); }

  // ---- vectors and status ----
  std::span<real_T> states() { return {contStates_.data(), contStates_.size()}; }
  std::span<real_T> derivatives() { return {dX_.data(), dX_.size()}; }
  std::span<boolean_T> disabled() { return {disabled_.data(), disabled_.size()}; }
  std::span<real_T> zeroCrossings() { return {zcs_.data(), zcs_.size()}; }
  std::span<real_T> input(int_T port) { return inputs_.at(static_cast<std::size_t>(port)); }
  std::span<real_T> output(int_T port) { return outputs_.at(static_cast<std::size_t>(port)); }
  void* dwork(int_T index) { return block_.dwork[index].data; }
  template <class T>
  T* dworkAs(int_T index) { return static_cast<T*>(dwork(index)); }

  // Reads and clears the block's reset request.
  bool TakeSolverReset() { return std::exchange(block_.solverNeedsReset, false); }
  const char* errorStatus() const { return block_.errorStatus; }
  void ClearErrorStatus() { block_.errorStatus = nullptr; }
  void* userData() const { return block_.userData; }

  const SimStruct& record() const { return block_; }
  SimStruct& record() { return block_; }  // for tests that set up odd host states
  const SimStructSizes& sizes() const { return block_.sizes; }

 private:
  std::shared_ptr<const BlockLibrary> library_;  // null for a linked-in block
  SimStruct root_{};
  SimStruct block_{};
  std::vector<MxHandle> parameters_;
  std::vector<const mxArray*> parameterViews_;
  std::vector<boolean_T> taskHits_;

  std::vector<real_T> contStates_, dX_, zcs_;
  std::vector<boolean_T> disabled_;
  std::vector<std::vector<real_T>> inputs_, outputs_;
  std::vector<std::vector<const real_T*>> inputPointers_;
  std::vector<std::vector<real_T>> dworkStorage_;  // doubles keep every element type aligned
  bool started_ = false;  // one simulation per instance: a new run is a new instance
  bool terminated_ = false;
};

// Bytes of one element of a host data type; 0 for an unknown id.
std::size_t DataTypeSize(DTypeId id);

}  // namespace host
