// TAVIRON registration, parameter checks, initial conditions, start and terminate.
#include "frame/parameter_validation.h"
#include "frame/registration.h"
#include "twin_rotor/taviron.h"

namespace taviron {

// Reached through kStorage and Params(S). mdlOutputs scales the last value by 1 - Block_E, so the
// bias is 0.2943 at Block_E = 0 and 0 at Block_E = 1.
const ModelParams kModelParams = {{0.0, 0.0, 0.0, 0.0}, 0.2943};

namespace {

// Rows follow the order of the Parameter enum.
const ParameterMessages kParameterMessages[kNumParameters] = {
    SCALAR_PARAMETER_MESSAGES("Block_A"),
    SCALAR_PARAMETER_MESSAGES("Block_E"),
    SCALAR_PARAMETER_MESSAGES("phi_a_init"),
    SCALAR_PARAMETER_MESSAGES("phi_e_init"),
};

struct DWorkRegistration {
  const char* name;
  int_T width;
  DTypeId dataType;
};

// A row's position is its DWork enum value. mdlOutputs and the limiter cast the raw vectors to
// int32_T or boolean_T, so a type changed here must change there too.
const DWorkRegistration kDWorkTable[kNumDWork] = {
    {"DWORK0", 9, SS_POINTER},  {"DWORK1", 1, SS_INT32},    {"DWORK2", 1, SS_INT32},
    {"DWORK3", 1, SS_INT32},    {"DWORK4", 1, SS_INT32},    {"DWORK5", 1, SS_INT32},
    {"DWORK6", 1, SS_INT32},    {"DWORK7", 1, SS_INT32},    {"DWORK8", 1, SS_INT32},
    {"DWORK9", 1, SS_INT32},    {"DWORK10", 1, SS_INT32},   {"DWORK11", 1, SS_BOOLEAN},
    {"DWORK12", 1, SS_BOOLEAN}, {"DWORK13", 1, SS_BOOLEAN}, {"DWORK14", 1, SS_BOOLEAN},
};

const StorageLayout kStorage = {
    sizeof(BlockSignals), kNumSignalDoubles, &kModelParams, kNumNonContSignals, kNumZeroCrossStates,
    {0x54A71B02U, 0x9E3C5D41U, 0x0B8F6E27U, 0xC41D9A73U},
};

constexpr real_T kPi = 3.141592653589793;

}  // namespace

void mdlCheckParameters(SimStruct* S) { CheckScalarParameters(S, kParameterMessages, kNumParameters); }

void mdlInitializeSizes(SimStruct* S) {
  ssSetNumSampleTimes(S, kNumSampleTimes);
  ssSetNumContStates(S, kNumStates);
  // mdlZeroCrossings writes one element per ZeroCrossing entry, so a smaller count would let it
  // write past the vector.
  ssSetNumNonsampledZCs(S, kNumZeroCrossings);
  ssSetZCCacheNeedsReset(S, 1);
  ssSetDerivCacheNeedsReset(S, 0);

  // The port count must be accepted before single ports are configured; a failure at any stage
  // ends sizing early.
  if (!ssSetNumOutputPorts(S, kNumOutputs)) return;
  for (int_T port = 0; port < kNumOutputs; ++port) {
    if (!RegisterContinuousOutputPort(S, port)) return;
  }

  if (!ssSetNumInputPorts(S, kNumInputs)) return;
  for (int_T port = 0; port < kNumInputs; ++port) {
    if (!RegisterCommandInputPort(S, port)) return;
  }

  ssSetRTWGeneratedSFcn(S, 1);

  if (!ssSetNumDWork(S, kNumDWork)) return;
  for (int_T i = 0; i < kNumDWork; ++i) {
    ssSetDWorkName(S, i, kDWorkTable[i].name);
    ssSetDWorkWidth(S, i, kDWorkTable[i].width);
    ssSetDWorkDataType(S, i, kDWorkTable[i].dataType);
  }

  CheckParametersAndSetOptions(S, kNumParameters, mdlCheckParameters, kOptions);
}

// Both rates are continuous, but the second hits only in major steps. mdlOutputs tests that index
// before reading parameters and commands, and minor steps reuse the values held in BlockSignals.
void mdlInitializeSampleTimes(SimStruct* S) {
  ssSetSampleTime(S, kContinuous, CONTINUOUS_SAMPLE_TIME);
  ssSetSampleTime(S, kFixedInMinorStep, CONTINUOUS_SAMPLE_TIME);
  ssSetOffsetTime(S, kContinuous, 0.0);
  ssSetOffsetTime(S, kFixedInMinorStep, FIXED_IN_MINOR_STEP_OFFSET);
}

void mdlStart(SimStruct* S) { StartModelInstance(S, kStorage); }

void mdlInitializeConditions(SimStruct* S) {
  real_T* x = ssGetContStates(S);
  // Degrees to radians with the quotient formed first: pi * (deg / 180).
  x[phi_e] = kPi * (ReadScalarParameter(S, phi_e_init) / 180.0);
  // 90 degrees gives pi * 0.5 = 1.5708 rad. No limit is applied here: 150 degrees gives 2.618,
  // which mdlOutputs clamps to PHI_A_MAX in the first major step.
  x[phi_a] = kPi * (ReadScalarParameter(S, phi_a_init) / 180.0);
  // With both lags at zero the rotor speeds and remembered signs are 0, so torque_e starts at
  // -bias_e.
  x[rotor_e_lag] = 0.0;
  x[rotor_a_lag] = 0.0;
  x[rotor_a_angle] = 0.0;
  x[rotor_e_angle] = 0.0;
  x[phi_e_rate] = 0.0;
  x[phi_a_rate] = 0.0;
}

void mdlTerminate(SimStruct* S) { FreeModelData(S); }

// The next-hit entry is null because neither sample time is variable.
const SFunctionMethods kMethods = {
    .mdlInitializeSizes = mdlInitializeSizes,
    .mdlCheckParameters = mdlCheckParameters,
    .mdlInitializeSampleTimes = mdlInitializeSampleTimes,
    .mdlStart = mdlStart,
    .mdlInitializeConditions = mdlInitializeConditions,
    .mdlOutputs = mdlOutputs,
    .mdlUpdate = mdlUpdate,
    .mdlDerivatives = mdlDerivatives,
    .mdlZeroCrossings = mdlZeroCrossings,
    .mdlGetTimeOfNextVarHit = nullptr,
    .mdlTerminate = mdlTerminate,
};

}  // namespace taviron
