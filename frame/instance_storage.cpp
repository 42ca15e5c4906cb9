// Allocation, initialisation and release of a block instance's storage.
#include "frame/instance_storage.h"

#include <cstdlib>
#include <cstring>

#include "frame/non_finite.h"
#include "frame/zero_crossing.h"

namespace {

// Builds a block's storage in steps and attaches each piece to the block before allocating the
// next, so that FreeModelData can find and release what a failed start left behind. The model's
// allocations go through ModelMalloc, whose countdown is one global shared by all instances here.
int g_allocations_before_failure = -1;

void* ModelMalloc(std::size_t bytes) {
  // The countdown stays at 0 once it gets there: after a setting of 2, two calls succeed and each
  // later one fails until the count is set again.
  if (g_allocations_before_failure == 0) return nullptr;
  if (g_allocations_before_failure > 0) --g_allocations_before_failure;
  return std::malloc(bytes);
}

void ReleaseAndClear(void*& pointer) {
  if (pointer != nullptr) {
    std::free(pointer);
    pointer = nullptr;
  }
}

}  // namespace

void FailModelAllocationAfter(int successes) { g_allocations_before_failure = successes; }

void StartModelInstance(SimStruct* S, const StorageLayout& layout) {
  InitNonFinite(static_cast<int32_T>(sizeof(real_T)));
  if (!ssIsVariableStepSolver(S)) {
    ssSetErrorStatus(S, kFixedStepMessage);
    return;
  }
  AllocateModelData(S, layout);
}

void AllocateModelData(SimStruct* S, const StorageLayout& layout) {
  auto* data = static_cast<ModelData*>(ModelMalloc(sizeof(ModelData)));
  if (data == nullptr) {
    ssSetErrorStatus(S, kAllocationMessage);
    return;
  }
  // The pointers must be null before the record is attached: if the next allocation fails,
  // FreeModelData reads them and would otherwise free garbage.
  std::memset(data, 0, sizeof(ModelData));
  ssSetUserData(S, data);

  void* signals = ModelMalloc(layout.signalBytes);
  if (signals == nullptr) {
    ssSetErrorStatus(S, kAllocationMessage);
    return;
  }
  std::memset(signals, 0, layout.signalBytes);
  auto* signalDoubles = static_cast<real_T*>(signals);
  for (int_T i = 0; i < layout.signalDoubles; ++i) signalDoubles[i] = 0.0;
  data->BlockSignals = signals;

  data->ModelParams = layout.modelParams;

  const std::size_t memoryBytes = sizeof(real_T) * static_cast<std::size_t>(layout.nonContSignalCount);
  auto* memory = static_cast<real_T*>(ModelMalloc(memoryBytes));
  if (memory == nullptr) {
    ssSetErrorStatus(S, kAllocationMessage);
    return;
  }
  std::memset(memory, 0, memoryBytes);
  data->NonContSignalMemory = memory;

  if (layout.zeroCrossStateCount > 0) {
    const std::size_t count = static_cast<std::size_t>(layout.zeroCrossStateCount);
    auto* states = static_cast<ZeroCrossState*>(ModelMalloc(sizeof(ZeroCrossState) * count));
    if (states == nullptr) {
      ssSetErrorStatus(S, kAllocationMessage);
      return;
    }
    ssSetPrevZCSigState(S, states);
    for (std::size_t i = 0; i < count; ++i) states[i] = ZcStateUninitialized;
  }

  // Reached only when each allocation above succeeded, so a failed start hands over no checksum.
  for (int_T i = 0; i < kChecksumWords; ++i) ssSetChecksumVal(S, i, layout.checksum[i]);
}

void FreeModelData(SimStruct* S) {
  ModelData* data = GetModelData(S);
  if (data == nullptr) return;
  ReleaseAndClear(data->BlockSignals);
  // ReleaseAndClear needs a void* variable to bind to, so typed pointers go through a local copy
  // and the original is cleared separately.
  void* states = ssGetPrevZCSigState(S);
  ReleaseAndClear(states);
  ssSetPrevZCSigState(S, nullptr);
  void* memory = data->NonContSignalMemory;
  ReleaseAndClear(memory);
  data->NonContSignalMemory = nullptr;
  std::free(data);
  // Clearing the user data makes a second call return at the null check above.
  ssSetUserData(S, nullptr);
}
