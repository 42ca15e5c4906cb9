// The one-state block that engine tests link into the program.
#pragma once

#include <cmath>
#include <memory>
#include <vector>

#include "frame/instance_storage.h"
#include "sim/engine.h"

namespace engine_testing {

// A one-state block whose behaviour each test picks:
//   kDecay:    x' = -x, x(0) = 1; outputs x.
//   kFollow:   x' = u;  outputs x and the input u it read.
//   kDeadBand: x' = u outside |u| <= 1, else 0; outputs as kFollow.
//   kSliding:  x' = -m with m = sign(x) decided in major steps, crossing signal x:
//              once x reaches 0 every decision sends it back across.
// mdlOutputs sets `failureText` as its error status once x falls below `failBelow`.
struct TestBlock {
  enum Kind { kDecay, kFollow, kSliding, kDeadBand };
  static inline Kind kind = kDecay;
  static inline double failBelow = -1e300;
  static inline const char* failureText = "test block: the state fell below its floor";
  static inline int terminations = 0;

  static double& Mode(SimStruct* S) { return *static_cast<double*>(ssGetDWork(S, 0)); }

  static void InitializeSizes(SimStruct* S) {
    ssSetNumSampleTimes(S, 1);
    ssSetNumContStates(S, 1);
    ssSetNumNonsampledZCs(S, kind == kSliding ? 1 : 0);
    const bool reads = kind == kFollow || kind == kDeadBand;
    const int inputs = reads ? 1 : 0;
    const int outputs = reads ? 2 : 1;
    if (!ssSetNumInputPorts(S, inputs) || !ssSetNumOutputPorts(S, 1)) return;
    if (inputs > 0 && !ssSetInputPortVectorDimension(S, 0, 1)) return;
    if (!ssSetOutputPortVectorDimension(S, 0, outputs) || !ssSetNumDWork(S, 1)) return;
    ssSetDWorkWidth(S, 0, 1);
    ssSetNumSFcnParams(S, 0);
  }
  static void InitializeSampleTimes(SimStruct* S) {
    ssSetSampleTime(S, 0, 0.0);
    ssSetOffsetTime(S, 0, 0.0);
  }
  static void InitializeConditions(SimStruct* S) { ssGetContStates(S)[0] = 1.0; }
  static void Outputs(SimStruct* S, int_T) {
    const double x = ssGetContStates(S)[0];
    real_T* y = ssGetOutputPortRealSignal(S, 0);
    y[0] = x;
    if (kind == kFollow || kind == kDeadBand) y[1] = *ssGetInputPortRealSignalPtrs(S, 0)[0];
    if (kind == kSliding && ssIsMajorTimeStep(S)) Mode(S) = x > 0.0 ? 1.0 : -1.0;
    if (x < failBelow) ssSetErrorStatus(S, failureText);
  }
  static void Derivatives(SimStruct* S) {
    const double x = ssGetContStates(S)[0];
    double& dx = ssGetdX(S)[0];
    if (kind == kDecay) dx = -x;
    if (kind == kFollow) dx = *ssGetInputPortRealSignalPtrs(S, 0)[0];
    if (kind == kDeadBand) {
      const double u = *ssGetInputPortRealSignalPtrs(S, 0)[0];
      dx = std::fabs(u) <= 1.0 ? 0.0 : u;
    }
    if (kind == kSliding) dx = -Mode(S);
  }
  static void ZeroCrossings(SimStruct* S) { ssGetNonsampledZCs(S)[0] = ssGetContStates(S)[0]; }
  static void Terminate(SimStruct*) { ++terminations; }

  static sim::BlockSetup Setup(Kind k, std::vector<std::unique_ptr<sim::Source>> inputs = {}) {
    kind = k;
    failBelow = -1e300;
    terminations = 0;
    sim::BlockSetup setup;
    setup.linkedMethods = {.mdlInitializeSizes = &InitializeSizes,
                           .mdlCheckParameters = nullptr,
                           .mdlInitializeSampleTimes = &InitializeSampleTimes,
                           .mdlStart = nullptr,
                           .mdlInitializeConditions = &InitializeConditions,
                           .mdlOutputs = &Outputs,
                           .mdlUpdate = nullptr,
                           .mdlDerivatives = &Derivatives,
                           .mdlZeroCrossings = &ZeroCrossings,
                           .mdlGetTimeOfNextVarHit = nullptr,
                           .mdlTerminate = &Terminate};
    setup.inputs = std::move(inputs);
    return setup;
  }
};

}  // namespace engine_testing
