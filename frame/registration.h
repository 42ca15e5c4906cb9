// Registration steps both plant blocks share: their scalar double ports and the closing checks.
#pragma once

#include "frame/simstruc.h"

// A scalar double output on the plain continuous rate. False when the host
// refuses the width; the caller then ends its registration.
inline bool RegisterContinuousOutputPort(SimStruct* S, int_T port) {
  if (!ssSetOutputPortVectorDimension(S, port, 1)) return false;
  if (ssGetSimMode(S) != SS_SIMMODE_SIZES_CALL_ONLY) ssSetOutputPortDataType(S, port, SS_DOUBLE);
  ssSetOutputPortSampleTime(S, port, CONTINUOUS_SAMPLE_TIME);
  ssSetOutputPortOffsetTime(S, port, 0.0);
  ssSetOutputPortOptimOpts(S, port, SS_REUSABLE_AND_LOCAL);
  return true;
}

// A scalar double command input with direct feedthrough, on the continuous
// rate that is fixed in minor steps. False when the host refuses the width.
inline bool RegisterCommandInputPort(SimStruct* S, int_T port) {
  if (!ssSetInputPortVectorDimension(S, port, 1)) return false;
  if (ssGetSimMode(S) != SS_SIMMODE_SIZES_CALL_ONLY) ssSetInputPortDataType(S, port, SS_DOUBLE);
  ssSetInputPortDirectFeedThrough(S, port, 1);
  ssSetInputPortSampleTime(S, port, CONTINUOUS_SAMPLE_TIME);
  ssSetInputPortOffsetTime(S, port, FIXED_IN_MINOR_STEP_OFFSET);
  ssSetInputPortOverWritable(S, port, 0);
  ssSetInputPortOptimOpts(S, port, SS_NOT_REUSABLE_AND_GLOBAL);
  return true;
}

// The close of registration: the expected parameter count, and when the user
// gave that many, the parameter check and, if it passed, the option flags.
inline void CheckParametersAndSetOptions(SimStruct* S, int_T expectedCount, void (*checkParameters)(SimStruct*),
                                         uint32_T options) {
  ssSetNumSFcnParams(S, expectedCount);
  if (ssGetSFcnParamsCount(S) != expectedCount) return;
  checkParameters(S);
  if (ssGetErrorStatus(S) != nullptr) return;
  ssSetOptions(S, options);
}
