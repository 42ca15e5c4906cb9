// TAVIRON, the twin-rotor rig: indices, the signal record, constants and the block's methods.
#pragma once

#include <cstddef>

#include "frame/instance_storage.h"
#include "frame/simstruc.h"

namespace taviron {

// Continuous states.
enum State : int_T {
  phi_e = 0,
  phi_a = 1,
  rotor_e_lag = 2,
  rotor_a_lag = 3,
  rotor_a_angle = 4,
  rotor_e_angle = 5,
  phi_e_rate = 6,
  phi_a_rate = 7,
  kNumStates = 8,
};

// Block parameters.
enum Parameter : int_T { Block_A = 0, Block_E = 1, phi_a_init = 2, phi_e_init = 3, kNumParameters = 4 };

// Ports.
enum InputPort : int_T { rotor_e_cmd = 0, rotor_a_cmd = 1, kNumInputs = 2 };
enum OutputPort : int_T { phi_e_deg_port = 0, phi_a_deg_port = 1, rotor_e_speed_port = 2, rotor_a_speed_port = 3,
                          kNumOutputs = 4 };

// Sample-time indices.
enum SampleTime : int_T { kContinuous = 0, kFixedInMinorStep = 1, kNumSampleTimes = 2 };

// DWork vectors: limiter modes, remembered signs and branches, dead-zone
// regions (int32) and torque comparisons (boolean).
enum DWork : int_T {
  kUnusedPointers = 0,
  kLimiterModeE = 1,
  kLimiterModeA = 2,
  kSignRotorE = 3,
  kBranchRotorEReaction = 4,
  kSignRotorA = 5,
  kBranchRotorAThrust = 6,
  kRegionTorqueA = 7,
  kBranchRotorEThrust = 8,
  kBranchRotorACross = 9,
  kRegionTorqueE = 10,
  kTorqueANonPos = 11,
  kTorqueANonNeg = 12,
  kTorqueENonPos = 13,
  kTorqueENonNeg = 14,
  kNumDWork = 15,
};

// Limiter modes of the two angles.
enum LimiterMode : int32_T {
  LIMIT_FREE = 0,
  LIMIT_LEAVING_UPPER = 1,
  LIMIT_LEAVING_LOWER = 2,
  LIMIT_AT_UPPER = 3,
  LIMIT_AT_LOWER = 4,
};

// Non-sampled zero-crossing signals, each named after what it watches: a stop,
// a held rate, or the DWork decision whose change it marks.
enum ZeroCrossing : int_T {
  kZcUpperStopE = 0,
  kZcLowerStopE = 1,
  kZcHeldRateE = 2,
  kZcUpperStopA = 3,
  kZcLowerStopA = 4,
  kZcHeldRateA = 5,
  kZcSignRotorE = 6,
  kZcBranchRotorEReaction = 7,
  kZcSignRotorA = 8,
  kZcBranchRotorAThrust = 9,
  kZcRegionTorqueALower = 10,
  kZcRegionTorqueAUpper = 11,
  kZcBranchRotorEThrust = 12,
  kZcBranchRotorACross = 13,
  kZcRegionTorqueELower = 14,
  kZcRegionTorqueEUpper = 15,
  kZcTorqueANonPos = 16,
  kZcTorqueANonNeg = 17,
  kZcTorqueENonPos = 18,
  kZcTorqueENonNeg = 19,
  kZcStopE = 20,
  kZcStopA = 21,
  kNumZeroCrossings = 22,
};

inline constexpr int_T kNumNonContSignals = 9;
inline constexpr int_T kNumZeroCrossStates = 2;  // word 0 watches stop_e, word 1 stop_a
inline constexpr uint32_T kOptions = 0x900U;

// Intermediate signals written by mdlOutputs and read by the other methods.
struct BlockSignals {
  real_T rotor_e_speed;
  real_T rotor_a_speed;
  real_T free_e_vec;
  real_T free_a_vec;
  real_T free_a_react;
  real_T rotor_e_dir;
  real_T free_a_thrust;
  real_T rotor_a_dir;
  real_T torque_a;
  real_T bias_e;
  real_T free_e_thrust;
  real_T free_e_cross;
  real_T torque_e;
  real_T stop_a;
  real_T stop_e;
  real_T drive_a;
  real_T drive_e;
  real_T rate_e;
  real_T accel_e;
  real_T rate_a;
  real_T accel_a;
  real_T rotor_a_deg_rate;
  real_T rotor_e_deg_rate;
  real_T elev_vector[4];
  real_T azim_vector[4];
  real_T rotor_a_vector[4];
  real_T rotor_e_vector[4];
  boolean_T torque_a_nonpos;
  boolean_T torque_a_nonneg;
  boolean_T torque_e_nonpos;
  boolean_T torque_e_nonneg;
};
inline constexpr int_T kNumSignalDoubles = 39;
static_assert(offsetof(BlockSignals, torque_a_nonpos) == kNumSignalDoubles * sizeof(real_T),
              "39 doubles, then the four flag bytes");

// Elements of NonContSignalMemory, each remembering one BlockSignals entry.
enum NonContSignal : int_T {
  kMemDriveE = 0,
  kMemDriveA = 1,
  kMemFreeECross = 2,
  kMemFreeEThrust = 3,
  kMemBiasE = 4,
  kMemRotorADir = 5,
  kMemFreeAThrust = 6,
  kMemRotorEDir = 7,
  kMemFreeAReact = 8,
};

// The block type's constant record; only the last entry (the bias coefficient) is read.
struct ModelParams {
  real_T unused[4];
  real_T bias_e_coefficient;
};
extern const ModelParams kModelParams;

// Plant constants.
inline constexpr real_T PHI_E_MAX = 0.7853981633974483;
inline constexpr real_T PHI_A_MAX = 2.0943951023931953;
inline constexpr real_T RAD2DEG = 57.29577951308232;

inline BlockSignals* Signals(const SimStruct* S) { return BlockSignalsOf<BlockSignals>(S); }
inline const ModelParams* Params(const SimStruct* S) {
  return static_cast<const ModelParams*>(GetModelData(S)->ModelParams);
}

// Methods.
void mdlInitializeSizes(SimStruct* S);
void mdlCheckParameters(SimStruct* S);
void mdlInitializeSampleTimes(SimStruct* S);
void mdlStart(SimStruct* S);
void mdlInitializeConditions(SimStruct* S);
void mdlOutputs(SimStruct* S, int_T tid);
void mdlUpdate(SimStruct* S, int_T tid);
void mdlDerivatives(SimStruct* S);
void mdlZeroCrossings(SimStruct* S);
void mdlTerminate(SimStruct* S);

extern const SFunctionMethods kMethods;

}  // namespace taviron
