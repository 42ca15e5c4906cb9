// Per-instance storage of a plant block (ModelData and what it points to) and its lifecycle.
#pragma once

#include <cstddef>

#include "frame/simstruc.h"

// Attached to the block as its user data; the three pointers in this order.
struct ModelData {
  void* BlockSignals;
  const void* ModelParams;
  real_T* NonContSignalMemory;
};

// What differs between block types; everything else is one mechanism.
struct StorageLayout {
  std::size_t signalBytes;    // size of the block's BlockSignals record
  int_T signalDoubles;        // leading doubles of that record, each set to 0.0
  const void* modelParams;    // the block type's constant record, shared, never freed
  int_T nonContSignalCount;   // doubles in NonContSignalMemory
  int_T zeroCrossStateCount;  // remembered trigger states kept in the host's slot (0: none)
  uint32_T checksum[kChecksumWords];
};

inline constexpr const char* kFixedStepMessage =
    "This Real-Time Workshop generated S-function cannot be used in a simulation with a solver type of "
    "fixed-step because this S-function was created from a model with solver type of variable-step solver "
    "and it has continuous time blocks. See the Solver page of the simulation parameters dialog.";
inline constexpr const char* kAllocationMessage = "memory allocation error in RTW generated S-Function";

// The start every block shares: non-finite values, the variable-step check,
// then AllocateModelData. The block adds its own steps only when no error is set.
void StartModelInstance(SimStruct* S, const StorageLayout& layout);

// Creates and attaches the storage and hands over the checksum; reports a
// failed allocation through the error status, keeping what was attached.
void AllocateModelData(SimStruct* S, const StorageLayout& layout);

// Releases whatever is attached; safe without a start, after a failed one and twice.
void FreeModelData(SimStruct* S);

inline ModelData* GetModelData(const SimStruct* S) { return static_cast<ModelData*>(ssGetUserData(S)); }

// The instance's signal record, as the block's own record type.
template <class Signals>
Signals* BlockSignalsOf(const SimStruct* S) {
  return static_cast<Signals*>(GetModelData(S)->BlockSignals);
}

inline real_T* NonContMemory(const SimStruct* S) { return GetModelData(S)->NonContSignalMemory; }

// Fault injection for tests: the next `successes` model allocations succeed and
// the one after fails. A negative count (the default) never fails.
void FailModelAllocationAfter(int successes);
