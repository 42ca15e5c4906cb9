// PELDRASK registration, parameter checks, initial conditions, start and terminate.
#include "arm_pendulum/peldrask.h"
#include "frame/parameter_validation.h"
#include "frame/registration.h"

namespace peldrask {

const ModelParams kModelParams = {{0.0, 0.0}};

namespace {

const ParameterMessages kParameterMessages[kNumParameters] = {
    SCALAR_PARAMETER_MESSAGES("phi_a_init"),
    SCALAR_PARAMETER_MESSAGES("phi_p_init"),
};

const StorageLayout kStorage = {
    sizeof(BlockSignals), kNumSignalDoubles, &kModelParams, kNumNonContSignals, 0,
    {0x3D6E91A4U, 0x7B20C58FU, 0xE4196D3BU, 0x52AF0E86U},
};

constexpr real_T kPi = 3.141592653589793;

// Degrees to radians with the product formed first: (pi * deg) / 180.
real_T InitialAngle(const SimStruct* S, Parameter degrees) { return (kPi * ReadScalarParameter(S, degrees)) / 180.0; }

}  // namespace

void mdlCheckParameters(SimStruct* S) { CheckScalarParameters(S, kParameterMessages, kNumParameters); }

void mdlInitializeSizes(SimStruct* S) {
  ssSetNumSampleTimes(S, kNumSampleTimes);
  ssSetNumContStates(S, kNumStates);
  ssSetNumNonsampledZCs(S, 0);
  ssSetZCCacheNeedsReset(S, 0);
  ssSetDerivCacheNeedsReset(S, 0);

  if (!ssSetNumOutputPorts(S, kNumOutputs)) return;
  for (int_T port = 0; port < kNumOutputs; ++port) {
    if (!RegisterContinuousOutputPort(S, port)) return;
  }

  if (!ssSetNumInputPorts(S, kNumInputs)) return;
  if (!RegisterCommandInputPort(S, motor_cmd)) return;

  ssSetRTWGeneratedSFcn(S, 1);

  // The discrete state keeps the host's default data type (double); the
  // pointer vector keeps the default usage.
  if (!ssSetNumDWork(S, kNumDWork)) return;
  ssSetDWorkName(S, kAccelPDelay, "DWORK0");
  ssSetDWorkWidth(S, kAccelPDelay, kAccelPDelayWidth);
  ssSetDWorkUsageType(S, kAccelPDelay, SS_DWORK_USED_AS_DSTATE);
  ssSetDWorkName(S, kUnusedPointers, "DWORK1");
  ssSetDWorkWidth(S, kUnusedPointers, kUnusedPointersWidth);
  ssSetDWorkDataType(S, kUnusedPointers, SS_POINTER);

  CheckParametersAndSetOptions(S, kNumParameters, mdlCheckParameters, kOptions);
}

void mdlInitializeSampleTimes(SimStruct* S) {
  ssSetSampleTime(S, kContinuous, CONTINUOUS_SAMPLE_TIME);
  ssSetOffsetTime(S, kContinuous, 0.0);
  ssSetSampleTime(S, kFixedInMinorStep, CONTINUOUS_SAMPLE_TIME);
  ssSetOffsetTime(S, kFixedInMinorStep, FIXED_IN_MINOR_STEP_OFFSET);
  ssSetSampleTime(S, kVectorPeriod, 0.1);
  ssSetOffsetTime(S, kVectorPeriod, 0.0);
  ssSetSampleTime(S, kDelayPeriod, 1.0);
  ssSetOffsetTime(S, kDelayPeriod, 0.0);
}

void mdlStart(SimStruct* S) {
  StartModelInstance(S, kStorage);
  // The held acceleration starts where the discrete state starts, so the first
  // outputs see the same value whether or not that call is a hit of kDelayPeriod.
  if (ssGetErrorStatus(S) == nullptr) Signals(S)->accel_p_held = ACCEL_P_START;
}

// Reads the parameters afresh at every call, so a restart uses their current
// values; BlockSignals and NonContSignalMemory are left to the next outputs call.
void mdlInitializeConditions(SimStruct* S) {
  real_T* x = ssGetContStates(S);
  x[phi_a] = InitialAngle(S, phi_a_init);
  x[phi_p] = InitialAngle(S, phi_p_init);
  x[phi_a_rate] = 0.0;
  x[phi_p_rate] = 0.0;
  AccelPDelay(S)[0] = ACCEL_P_START;
}

void mdlTerminate(SimStruct* S) { FreeModelData(S); }

const SFunctionMethods kMethods = {
    .mdlInitializeSizes = mdlInitializeSizes,
    .mdlCheckParameters = mdlCheckParameters,
    .mdlInitializeSampleTimes = mdlInitializeSampleTimes,
    .mdlStart = mdlStart,
    .mdlInitializeConditions = mdlInitializeConditions,
    .mdlOutputs = mdlOutputs,
    .mdlUpdate = mdlUpdate,
    .mdlDerivatives = mdlDerivatives,
    .mdlZeroCrossings = nullptr,
    .mdlGetTimeOfNextVarHit = nullptr,
    .mdlTerminate = mdlTerminate,
};

}  // namespace peldrask
