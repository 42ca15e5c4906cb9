// A linked block whose equations each test sets, counting every call the engine makes.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "frame/simstruc.h"
#include "host/block_instance.h"
#include "sim/engine.h"

namespace engine_testing {

// Continuous states with x(0) = `initial`, derivatives and zero-crossing
// signals from the functions set (zero where none is set), one output: the
// signals, or x[0] without signals. In major steps `decide` may hold states
// (their disabled flags) from the state it is given.
struct CountingBlock {
  using StateFunction = std::function<void(std::span<const double> x, std::span<double> out)>;
  using Decision = std::function<void(std::span<const double> x, std::span<boolean_T> disabled)>;

  static inline std::vector<double> initial;
  static inline int signalCount = 0;
  static inline StateFunction derivatives, signals;
  static inline Decision decide;
  static inline const char* failureText = nullptr;  // set as the error status by mdlOutputs when not null
  static inline int outputCalls = 0, derivativeCalls = 0, signalCalls = 0;

  // Sets the block up afresh: counters cleared, nothing decided.
  static void Reset(std::vector<double> x0, int signalsWanted) {
    initial = std::move(x0);
    signalCount = signalsWanted;
    derivatives = signals = nullptr;
    decide = nullptr;
    failureText = nullptr;
    outputCalls = derivativeCalls = signalCalls = 0;
  }

  static int StateCount() { return static_cast<int>(initial.size()); }
  static std::span<const double> States(SimStruct* S) {
    return {ssGetContStates(S), static_cast<std::size_t>(StateCount())};
  }

  static void InitializeSizes(SimStruct* S) {
    ssSetNumSampleTimes(S, 1);
    ssSetNumContStates(S, StateCount());
    ssSetNumNonsampledZCs(S, signalCount);
    if (!ssSetNumInputPorts(S, 0) || !ssSetNumOutputPorts(S, 1)) return;
    if (!ssSetOutputPortVectorDimension(S, 0, signalCount > 0 ? signalCount : 1)) return;
    ssSetNumSFcnParams(S, 0);
  }
  static void InitializeSampleTimes(SimStruct* S) {
    ssSetSampleTime(S, 0, 0.0);
    ssSetOffsetTime(S, 0, 0.0);
  }
  static void InitializeConditions(SimStruct* S) {
    for (int i = 0; i < StateCount(); ++i) ssGetContStates(S)[i] = initial[static_cast<std::size_t>(i)];
  }
  static void Outputs(SimStruct* S, int_T) {
    ++outputCalls;
    real_T* y = ssGetOutputPortRealSignal(S, 0);
    if (signalCount > 0) {
      std::vector<double> zc(static_cast<std::size_t>(signalCount), 0.0);
      if (signals) signals(States(S), zc);
      for (int i = 0; i < signalCount; ++i) y[i] = zc[static_cast<std::size_t>(i)];
    } else {
      y[0] = StateCount() > 0 ? ssGetContStates(S)[0] : 0.0;
    }
    if (decide && ssIsMajorTimeStep(S)) {
      decide(States(S), {ssGetContStateDisabled(S), static_cast<std::size_t>(StateCount())});
    }
    if (failureText != nullptr) ssSetErrorStatus(S, failureText);
  }
  static void Derivatives(SimStruct* S) {
    ++derivativeCalls;
    const std::span<double> dx{ssGetdX(S), static_cast<std::size_t>(StateCount())};
    std::fill(dx.begin(), dx.end(), 0.0);
    if (derivatives) derivatives(States(S), dx);
  }
  static void ZeroCrossings(SimStruct* S) {
    ++signalCalls;
    const std::span<double> zc{ssGetNonsampledZCs(S), static_cast<std::size_t>(signalCount)};
    std::fill(zc.begin(), zc.end(), 0.0);
    if (signals) signals(States(S), zc);
  }

  static SFunctionMethods Methods() {
    return {.mdlInitializeSizes = &InitializeSizes,
            .mdlCheckParameters = nullptr,
            .mdlInitializeSampleTimes = &InitializeSampleTimes,
            .mdlStart = nullptr,
            .mdlInitializeConditions = &InitializeConditions,
            .mdlOutputs = &Outputs,
            .mdlUpdate = nullptr,
            .mdlDerivatives = &Derivatives,
            .mdlZeroCrossings = &ZeroCrossings,
            .mdlGetTimeOfNextVarHit = nullptr,
            .mdlTerminate = nullptr};
  }

  static sim::BlockSetup Setup() {
    sim::BlockSetup setup;
    setup.linkedMethods = Methods();
    return setup;
  }

  // An instance taken through registration and start, at its initial state,
  // in minor steps.
  static std::unique_ptr<host::BlockInstance> Running() {
    auto block = std::make_unique<host::BlockInstance>(Methods());
    const auto check = [](const char* status) {
      if (status != nullptr) throw std::runtime_error(std::string("counting block: ") + status);
    };
    check(block->InitializeSizes());
    check(block->CheckParameters());
    check(block->InitializeSampleTimes());
    block->AllocateVectors();
    const int_T task = 0;
    block->SetRootSampleTimes(1, {&task, 1});
    check(block->Start());
    check(block->InitializeConditions());
    block->SetMajorTimeStep(false);
    outputCalls = derivativeCalls = signalCalls = 0;
    return block;
  }
};

}  // namespace engine_testing
