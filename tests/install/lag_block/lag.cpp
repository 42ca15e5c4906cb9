// LAG: a first-order lag, y = x with dx/dt = (u - x) / tau. The smallest block
// that uses the frame's parameter checks, ports, states and storage-free methods.
#include "frame/parameter_validation.h"
#include "frame/registration.h"
#include "frame/simstruc.h"

namespace lag {

namespace {

constexpr int_T kTau = 0;
const ParameterMessages kParameterMessages[] = {SCALAR_PARAMETER_MESSAGES("tau")};

// The comparison is negated so that a NaN is refused together with zero and negative values.
// mdlDerivatives divides by this parameter: zero would give no finite slope and a negative one
// would drive the state away from the input. The value is read only if the scalar check left no
// error.
void mdlCheckParameters(SimStruct* S) {
  CheckScalarParameters(S, kParameterMessages, 1);
  if (ssGetErrorStatus(S) == nullptr && !(ReadScalarParameter(S, kTau) > 0.0)) {
    ssSetErrorStatus(S, "Parameter 'tau' has to be positive.");
  }
}

void mdlInitializeSizes(SimStruct* S) {
  ssSetNumSampleTimes(S, 1);
  ssSetNumContStates(S, 1);
  if (!ssSetNumOutputPorts(S, 1) || !RegisterContinuousOutputPort(S, 0)) return;
  if (!ssSetNumInputPorts(S, 1) || !ssSetInputPortVectorDimension(S, 0, 1)) return;
  if (ssGetSimMode(S) != SS_SIMMODE_SIZES_CALL_ONLY) ssSetInputPortDataType(S, 0, SS_DOUBLE);
  // mdlOutputs reads the state alone, so no feedthrough is declared; an output computed from u
  // directly would need 1 here.
  ssSetInputPortDirectFeedThrough(S, 0, 0);
  ssSetInputPortSampleTime(S, 0, CONTINUOUS_SAMPLE_TIME);
  ssSetInputPortOffsetTime(S, 0, 0.0);
  CheckParametersAndSetOptions(S, 1, mdlCheckParameters, 0);
}

void mdlInitializeSampleTimes(SimStruct* S) {
  ssSetSampleTime(S, 0, CONTINUOUS_SAMPLE_TIME);
  ssSetOffsetTime(S, 0, 0.0);
}

void mdlInitializeConditions(SimStruct* S) { ssGetContStates(S)[0] = 0.0; }

void mdlOutputs(SimStruct* S, int_T /*tid*/) { ssGetOutputPortRealSignal(S, 0)[0] = ssGetContStates(S)[0]; }

void mdlDerivatives(SimStruct* S) {
  const real_T u = *ssGetInputPortRealSignalPtrs(S, 0)[0];
  // With u = 1, x = 0 and tau = 0.5 the slope is 2, and it shrinks to 0 as x approaches u.
  ssGetdX(S)[0] = (u - ssGetContStates(S)[0]) / ReadScalarParameter(S, kTau);
}

void mdlTerminate(SimStruct* /*S*/) {}

}  // namespace

// A const at namespace scope has internal linkage by default; extern lets other translation units
// link to the table.
extern const SFunctionMethods kMethods = {
    .mdlInitializeSizes = mdlInitializeSizes,
    .mdlCheckParameters = mdlCheckParameters,
    .mdlInitializeSampleTimes = mdlInitializeSampleTimes,
    .mdlInitializeConditions = mdlInitializeConditions,
    .mdlOutputs = mdlOutputs,
    .mdlDerivatives = mdlDerivatives,
    .mdlTerminate = mdlTerminate,
};

}  // namespace lag
