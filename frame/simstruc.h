// The host record of one block (SimStruct) and the inline accessors the blocks use.
//
// Host and blocks share this one layout: the accessors are plain field reads and
// writes, so a run-time method pays no cross-library call per access. The host
// owns every buffer the record points to; the blocks only read and write through
// them. Registration setters that the host may refuse return false when a limit
// in `SimStruct::limits` is exceeded, so hosts and tests can exercise refusals.
//
// What a host may assume of a block, beyond the call order of its methods. The
// engine's evaluation cache relies on these and on nothing else:
//
//  1. No time. Between two major steps, what mdlOutputs, mdlDerivatives and
//     mdlZeroCrossings compute depends only on the continuous states and the
//     disabled flags in the record, the inputs, the parameters, and what the
//     block kept at the last major step (its DWork and user data). The record
//     offers no time, and a block reads none.
//  2. No memory in minor steps. A minor-step call leaves nothing behind that a
//     later call reads: the same states give the same results, whatever other
//     calls came in between.
//  3. Each method writes only its own results: mdlDerivatives the derivative
//     vector, mdlZeroCrossings the zero-crossing vector, mdlOutputs the output
//     ports and the block's own signals. The host's vectors keep them until the
//     host calls that method again.
//  4. mdlOutputs first. mdlDerivatives and mdlZeroCrossings use what the last
//     mdlOutputs computed: the host calls mdlOutputs whenever the states
//     changed, and may then call the other two, each at most once and in any
//     order, without calling mdlOutputs again.
//  5. Decisions in major steps only. The block changes its disabled flags and
//     what it keeps only in major steps; inputs and parameters change only
//     there too, on the host's side.
#pragma once

#include <array>
#include <cstddef>

#include "frame/host_types.h"

struct mxArray;
struct SimStruct;

// Data type ids of the host.
enum : DTypeId {
  DYNAMICALLY_TYPED = -1,  // a port whose data type was never set
  SS_DOUBLE = 0,
  SS_SINGLE = 1,
  SS_INT8 = 2,
  SS_UINT8 = 3,
  SS_INT16 = 4,
  SS_UINT16 = 5,
  SS_INT32 = 6,
  SS_UINT32 = 7,
  SS_BOOLEAN = 8,
  SS_POINTER = 11,
};

// Simulation modes of `ssGetSimMode`.
enum : int_T { SS_SIMMODE_NORMAL = 0, SS_SIMMODE_SIZES_CALL_ONLY = 1 };

// Port optimisation options.
enum : int_T { SS_NOT_REUSABLE_AND_GLOBAL = 0, SS_REUSABLE_AND_LOCAL = 1 };

// DWork usage types.
enum : int_T { SS_DWORK_USED_AS_DWORK = 0, SS_DWORK_USED_AS_DSTATE = 1 };

// Sample-time constants: continuous, and continuous but fixed in minor steps.
inline constexpr real_T CONTINUOUS_SAMPLE_TIME = 0.0;
inline constexpr real_T FIXED_IN_MINOR_STEP_OFFSET = 1.0;

using InputRealPtrsType = const real_T* const*;

// The block's methods as the glue registers them (see frame/sfunction_glue.cpp).
struct SFunctionMethods {
  void (*mdlInitializeSizes)(SimStruct*);
  void (*mdlCheckParameters)(SimStruct*);
  void (*mdlInitializeSampleTimes)(SimStruct*);
  void (*mdlStart)(SimStruct*);
  void (*mdlInitializeConditions)(SimStruct*);
  void (*mdlOutputs)(SimStruct*, int_T tid);
  void (*mdlUpdate)(SimStruct*, int_T tid);
  void (*mdlDerivatives)(SimStruct*);
  void (*mdlZeroCrossings)(SimStruct*);
  void (*mdlGetTimeOfNextVarHit)(SimStruct*);
  void (*mdlTerminate)(SimStruct*);
};

// Fixed capacities of the record; the host's limits may be set lower.
inline constexpr int_T kMaxPorts = 16;
inline constexpr int_T kMaxDWork = 32;
inline constexpr int_T kMaxSampleTimes = 16;
inline constexpr int_T kChecksumWords = 4;

// Changed whenever the layout below changes, so that a block built against
// another layout is refused at load time instead of corrupting memory.
inline constexpr uint32_T kSimStructLayoutVersion = 3;

// The widest port a host offers unless it says otherwise.
inline constexpr int_T kDefaultMaxPortWidth = 1 << 20;

// One width limit per port of the record.
using PortWidthLimits = std::array<int_T, kMaxPorts>;

constexpr PortWidthLimits AllPortWidths(int_T width) {
  PortWidthLimits limits{};
  limits.fill(width);
  return limits;
}

struct HostLimits {
  int_T maxInputPorts = kMaxPorts;
  int_T maxOutputPorts = kMaxPorts;
  // Per port, so that a host can refuse one port's width and accept the others'.
  PortWidthLimits maxInputPortWidth = AllPortWidths(kDefaultMaxPortWidth);
  PortWidthLimits maxOutputPortWidth = AllPortWidths(kDefaultMaxPortWidth);
  int_T maxDWork = kMaxDWork;
  bool offersDWork = true;  // a host without DWork registration refuses any count
};

struct SimStructSizes {
  int_T numContStates = 0;
  int_T numDiscStates = 0;
  int_T numSampleTimes = 0;
  int_T numNonsampledZCs = 0;
  int_T numInputPorts = 0;
  int_T numOutputPorts = 0;
  int_T numDWork = 0;
  int_T numSFcnParams = 0;
  int_T zcCacheNeedsReset = 0;
  int_T derivCacheNeedsReset = 0;
  int_T rtwGeneratedSFcn = 0;
  uint32_T options = 0;
  bool optionsSet = false;
};

struct InputPortInfo {
  int_T width = 0;
  DTypeId dataType = DYNAMICALLY_TYPED;
  int_T directFeedThrough = 0;
  real_T sampleTime = 0.0;
  real_T offsetTime = 0.0;
  int_T overWritable = 0;
  int_T optimOpts = SS_NOT_REUSABLE_AND_GLOBAL;
  InputRealPtrsType signalPtrs = nullptr;
};

struct OutputPortInfo {
  int_T width = 0;
  DTypeId dataType = DYNAMICALLY_TYPED;
  real_T sampleTime = 0.0;
  real_T offsetTime = 0.0;
  int_T optimOpts = SS_NOT_REUSABLE_AND_GLOBAL;
  real_T* signal = nullptr;
};

struct DWorkInfo {
  const char* name = nullptr;
  int_T width = 0;
  DTypeId dataType = SS_DOUBLE;
  int_T usageType = SS_DWORK_USED_AS_DWORK;
  void* data = nullptr;
};

struct SimStruct {
  uint32_T layoutVersion = kSimStructLayoutVersion;
  uint32_T layoutSize = sizeof(SimStruct);  // checked by the glue together with the version

  SFunctionMethods methods{};
  HostLimits limits{};
  SimStructSizes sizes{};
  int_T simMode = SS_SIMMODE_NORMAL;

  InputPortInfo inputs[kMaxPorts]{};
  OutputPortInfo outputs[kMaxPorts]{};
  DWorkInfo dwork[kMaxDWork]{};
  real_T sampleTimes[kMaxSampleTimes]{};
  real_T offsetTimes[kMaxSampleTimes]{};
  int_T sampleTimeTaskIDs[kMaxSampleTimes]{};

  int_T numSFcnParamsGiven = 0;
  const mxArray* const* sfcnParams = nullptr;

  real_T* contStates = nullptr;
  real_T* dX = nullptr;
  boolean_T* contStateDisabled = nullptr;
  real_T* nonsampledZCs = nullptr;

  void* userData = nullptr;
  int32_T* prevZCSigState = nullptr;  // the block's remembered zero-crossing states

  uint32_T checksum[kChecksumWords]{};
  const char* errorStatus = nullptr;
  // The first registration setter the host refused: registration is then
  // incomplete, however silently the block ends it.
  const char* refusedSetter = nullptr;
  bool solverNeedsReset = false;
  bool variableStepSolver = true;

  // Owned by the root record (the model); a block reaches it through `root`.
  SimStruct* root = nullptr;
  bool majorTimeStep = true;
  const boolean_T* taskHits = nullptr;  // one flag per root task id
};

// ---- registration -------------------------------------------------------

inline void ssSetNumContStates(SimStruct* S, int_T n) { S->sizes.numContStates = n; }
inline void ssSetNumDiscStates(SimStruct* S, int_T n) { S->sizes.numDiscStates = n; }
inline void ssSetNumSampleTimes(SimStruct* S, int_T n) { S->sizes.numSampleTimes = n; }
inline void ssSetNumNonsampledZCs(SimStruct* S, int_T n) { S->sizes.numNonsampledZCs = n; }
inline void ssSetNumSFcnParams(SimStruct* S, int_T n) { S->sizes.numSFcnParams = n; }
inline void ssSetZCCacheNeedsReset(SimStruct* S, int_T v) { S->sizes.zcCacheNeedsReset = v; }
inline void ssSetDerivCacheNeedsReset(SimStruct* S, int_T v) { S->sizes.derivCacheNeedsReset = v; }
inline void ssSetRTWGeneratedSFcn(SimStruct* S, int_T v) { S->sizes.rtwGeneratedSFcn = v; }
inline void ssSetOptions(SimStruct* S, uint32_T options) {
  S->sizes.options = options;
  S->sizes.optionsSet = true;
}
inline int_T ssGetSimMode(const SimStruct* S) { return S->simMode; }

// Records a refused setter (the first one) and gives the setter's false.
inline bool ssRefuseSetter(SimStruct* S, const char* setter) {
  if (S->refusedSetter == nullptr) S->refusedSetter = setter;
  return false;
}

// The counts are refused above the record's capacity too, whatever the
// limits say, so that no later setter indexes past the record's arrays.
inline bool ssSetNumInputPorts(SimStruct* S, int_T n) {
  if (n < 0 || n > S->limits.maxInputPorts || n > kMaxPorts) return ssRefuseSetter(S, "ssSetNumInputPorts");
  S->sizes.numInputPorts = n;
  return true;
}
inline bool ssSetNumOutputPorts(SimStruct* S, int_T n) {
  if (n < 0 || n > S->limits.maxOutputPorts || n > kMaxPorts) return ssRefuseSetter(S, "ssSetNumOutputPorts");
  S->sizes.numOutputPorts = n;
  return true;
}
inline bool ssSetInputPortVectorDimension(SimStruct* S, int_T port, int_T width) {
  if (port < 0 || port >= S->sizes.numInputPorts || width < 1 || width > S->limits.maxInputPortWidth[port]) {
    return ssRefuseSetter(S, "ssSetInputPortVectorDimension");
  }
  S->inputs[port].width = width;
  return true;
}
inline bool ssSetOutputPortVectorDimension(SimStruct* S, int_T port, int_T width) {
  if (port < 0 || port >= S->sizes.numOutputPorts || width < 1 || width > S->limits.maxOutputPortWidth[port]) {
    return ssRefuseSetter(S, "ssSetOutputPortVectorDimension");
  }
  S->outputs[port].width = width;
  return true;
}
inline bool ssSetNumDWork(SimStruct* S, int_T n) {
  if (!S->limits.offersDWork || n < 0 || n > S->limits.maxDWork || n > kMaxDWork) {
    return ssRefuseSetter(S, "ssSetNumDWork");
  }
  S->sizes.numDWork = n;
  return true;
}

inline void ssSetInputPortDataType(SimStruct* S, int_T port, DTypeId id) { S->inputs[port].dataType = id; }
inline void ssSetInputPortDirectFeedThrough(SimStruct* S, int_T port, int_T v) { S->inputs[port].directFeedThrough = v; }
inline void ssSetInputPortSampleTime(SimStruct* S, int_T port, real_T t) { S->inputs[port].sampleTime = t; }
inline void ssSetInputPortOffsetTime(SimStruct* S, int_T port, real_T t) { S->inputs[port].offsetTime = t; }
inline void ssSetInputPortOverWritable(SimStruct* S, int_T port, int_T v) { S->inputs[port].overWritable = v; }
inline void ssSetInputPortOptimOpts(SimStruct* S, int_T port, int_T v) { S->inputs[port].optimOpts = v; }

inline void ssSetOutputPortDataType(SimStruct* S, int_T port, DTypeId id) { S->outputs[port].dataType = id; }
inline void ssSetOutputPortSampleTime(SimStruct* S, int_T port, real_T t) { S->outputs[port].sampleTime = t; }
inline void ssSetOutputPortOffsetTime(SimStruct* S, int_T port, real_T t) { S->outputs[port].offsetTime = t; }
inline void ssSetOutputPortOptimOpts(SimStruct* S, int_T port, int_T v) { S->outputs[port].optimOpts = v; }

inline void ssSetDWorkName(SimStruct* S, int_T i, const char* name) { S->dwork[i].name = name; }
inline void ssSetDWorkWidth(SimStruct* S, int_T i, int_T width) { S->dwork[i].width = width; }
inline void ssSetDWorkDataType(SimStruct* S, int_T i, DTypeId id) { S->dwork[i].dataType = id; }
inline void ssSetDWorkUsageType(SimStruct* S, int_T i, int_T usage) { S->dwork[i].usageType = usage; }

inline void ssSetSampleTime(SimStruct* S, int_T i, real_T period) { S->sampleTimes[i] = period; }
inline void ssSetOffsetTime(SimStruct* S, int_T i, real_T offset) { S->offsetTimes[i] = offset; }

inline int_T ssGetSFcnParamsCount(const SimStruct* S) { return S->numSFcnParamsGiven; }
inline const mxArray* ssGetSFcnParam(const SimStruct* S, int_T i) { return S->sfcnParams[i]; }

// ---- run time ------------------------------------------------------------

inline real_T* ssGetContStates(SimStruct* S) { return S->contStates; }
inline real_T* ssGetdX(SimStruct* S) { return S->dX; }
inline boolean_T* ssGetContStateDisabled(SimStruct* S) { return S->contStateDisabled; }
inline real_T* ssGetNonsampledZCs(SimStruct* S) { return S->nonsampledZCs; }
inline real_T* ssGetOutputPortRealSignal(SimStruct* S, int_T port) { return S->outputs[port].signal; }
inline InputRealPtrsType ssGetInputPortRealSignalPtrs(SimStruct* S, int_T port) { return S->inputs[port].signalPtrs; }
inline void* ssGetDWork(SimStruct* S, int_T i) { return S->dwork[i].data; }

inline void ssSetUserData(SimStruct* S, void* p) { S->userData = p; }
inline void* ssGetUserData(const SimStruct* S) { return S->userData; }
inline void ssSetPrevZCSigState(SimStruct* S, int32_T* p) { S->prevZCSigState = p; }
inline int32_T* ssGetPrevZCSigState(const SimStruct* S) { return S->prevZCSigState; }

inline SimStruct* ssGetRootSS(const SimStruct* S) { return S->root; }
inline int_T ssGetNumSampleTimes(const SimStruct* S) { return S->sizes.numSampleTimes; }
inline bool ssIsMajorTimeStep(const SimStruct* S) { return S->root->majorTimeStep; }

// True when sample-time index `sti` has a hit in this call. An index or task id
// that the root's table does not cover runs at every call; otherwise only a
// major step with the task's hit flag set is a hit. `tid` is not consulted.
inline bool ssIsSampleHit(const SimStruct* S, int_T sti, int_T /*tid*/) {
  const SimStruct* root = S->root;
  const int_T rootCount = root->sizes.numSampleTimes;
  const int_T task = S->sampleTimeTaskIDs[sti];
  return sti >= rootCount || task >= rootCount || (root->majorTimeStep && root->taskHits[task] != 0);
}

inline void ssSetSolverNeedsReset(SimStruct* S) { S->solverNeedsReset = true; }
inline bool ssIsVariableStepSolver(const SimStruct* S) { return S->variableStepSolver; }
inline void ssSetChecksumVal(SimStruct* S, int_T i, uint32_T value) { S->checksum[i] = value; }

inline void ssSetErrorStatus(SimStruct* S, const char* message) { S->errorStatus = message; }
inline const char* ssGetErrorStatus(const SimStruct* S) { return S->errorStatus; }
