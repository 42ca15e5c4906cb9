// PELDRASK, the motor-driven arm with a free pendulum: indices, the signal record, constants and the block's methods.
#pragma once

#include "frame/instance_storage.h"
#include "frame/simstruc.h"

namespace peldrask {

// Continuous states.
enum State : int_T { phi_a = 0, phi_p = 1, phi_a_rate = 2, phi_p_rate = 3, kNumStates = 4 };

// Block parameters: the initial angles in degrees.
enum Parameter : int_T { phi_a_init = 0, phi_p_init = 1, kNumParameters = 2 };

// Ports.
enum InputPort : int_T { motor_cmd = 0, kNumInputs = 1 };
enum OutputPort : int_T { phi_a_deg_port = 0, phi_p_deg_port = 1, kNumOutputs = 2 };

// Sample-time indices: the motor drive is refreshed at hits of kFixedInMinorStep,
// the two axis-angle vectors at hits of kVectorPeriod (0.1 s), and the held
// pendulum acceleration at hits of kDelayPeriod (1.0 s).
enum SampleTime : int_T {
  kContinuous = 0,
  kFixedInMinorStep = 1,
  kVectorPeriod = 2,
  kDelayPeriod = 3,
  kNumSampleTimes = 4,
};

// DWork vectors: the discrete state (the pendulum acceleration held for one
// period of kDelayPeriod) and a pointer vector that is registered only.
enum DWork : int_T { kAccelPDelay = 0, kUnusedPointers = 1, kNumDWork = 2 };

inline constexpr int_T kAccelPDelayWidth = 1;
inline constexpr int_T kUnusedPointersWidth = 5;
inline constexpr int_T kNumNonContSignals = 2;
inline constexpr uint32_T kOptions = 0x900U;

// Intermediate signals written by mdlOutputs and read by the other methods.
struct BlockSignals {
  real_T arm_vec_angle;
  real_T pend_vec_angle;
  real_T rate_a;
  real_T rate_p;
  real_T accel_p_held;
  real_T motor_drive;
  real_T accel_a;
  real_T accel_p;
  real_T arm_vector[4];
  real_T pend_vector[4];
};
inline constexpr int_T kNumSignalDoubles = 16;
static_assert(sizeof(BlockSignals) == kNumSignalDoubles * sizeof(real_T), "16 doubles, nothing else");

// Elements of NonContSignalMemory, each remembering one BlockSignals entry.
enum NonContSignal : int_T { kMemMotorDrive = 0, kMemAccelPHeld = 1 };

// The block type's constant record; no method reads it.
struct ModelParams {
  real_T unused[2];
};
extern const ModelParams kModelParams;

// The value the held pendulum acceleration starts from, both in DWork and in BlockSignals.
inline constexpr real_T ACCEL_P_START = 0.0001;

// Angle conversions of the run-time methods.
inline constexpr real_T RAD2DEG = 57.29577951308232;
inline constexpr real_T DEG2RAD = 0.017453292519943295;

inline BlockSignals* Signals(const SimStruct* S) { return BlockSignalsOf<BlockSignals>(S); }
inline real_T* AccelPDelay(SimStruct* S) { return static_cast<real_T*>(ssGetDWork(S, kAccelPDelay)); }

// Methods.
void mdlInitializeSizes(SimStruct* S);
void mdlCheckParameters(SimStruct* S);
void mdlInitializeSampleTimes(SimStruct* S);
void mdlStart(SimStruct* S);
void mdlInitializeConditions(SimStruct* S);
void mdlOutputs(SimStruct* S, int_T tid);
void mdlUpdate(SimStruct* S, int_T tid);
void mdlDerivatives(SimStruct* S);
void mdlTerminate(SimStruct* S);

// No mdlZeroCrossings and no mdlGetTimeOfNextVarHit: the glue answers both with an error status.
extern const SFunctionMethods kMethods;

}  // namespace peldrask
