// TAVIRON hard stops (limiter modes), derivatives and zero-crossing signals.
//
// These methods compute no physics of their own: they read what mdlOutputs
// left in BlockSignals and DWork for the current states.
#include "twin_rotor/taviron.h"

namespace taviron {

namespace {

// The limiter of one angle. An angle exactly at a stop (mdlOutputs clamps it
// there in a major step) is held while its rate presses against the stop and
// released once the rate turns; every change of mode at a stop restarts the solver.
void UpdateLimiter(SimStruct* S, real_T angle, real_T rate, real_T upper, real_T lower, int32_T& mode) {
  if (angle == upper) {
    if (mode == LIMIT_LEAVING_UPPER) {
      if (rate >= 0.0) {
        mode = LIMIT_AT_UPPER;
        ssSetSolverNeedsReset(S);
      }
    } else if (mode == LIMIT_AT_UPPER) {
      if (rate < 0.0) {
        ssSetSolverNeedsReset(S);
        mode = LIMIT_LEAVING_UPPER;
      }
    } else {
      ssSetSolverNeedsReset(S);
      mode = rate < 0.0 ? LIMIT_LEAVING_UPPER : LIMIT_AT_UPPER;  // NaN: held
    }
  } else if (angle == lower) {
    if (mode == LIMIT_LEAVING_LOWER) {
      if (rate <= 0.0) {
        mode = LIMIT_AT_LOWER;
        ssSetSolverNeedsReset(S);
      }
    } else if (mode == LIMIT_AT_LOWER) {
      if (rate > 0.0) {
        ssSetSolverNeedsReset(S);
        mode = LIMIT_LEAVING_LOWER;
      }
    } else {
      ssSetSolverNeedsReset(S);
      mode = rate > 0.0 ? LIMIT_LEAVING_LOWER : LIMIT_AT_LOWER;  // NaN: held
    }
  } else {
    mode = LIMIT_FREE;
  }
}

bool IsHeld(int32_T mode) { return mode == LIMIT_AT_UPPER || mode == LIMIT_AT_LOWER; }

int32_T& ModeOf(SimStruct* S, DWork index) { return *static_cast<int32_T*>(ssGetDWork(S, index)); }

// Distance to the upper stop; 0 while leaving it, so the departure is not a new arrival.
real_T UpperStopSignal(real_T angle, real_T limit, int32_T mode) {
  return (mode == LIMIT_LEAVING_UPPER && angle >= limit) ? 0.0 : angle - limit;
}

real_T LowerStopSignal(real_T angle, real_T limit, int32_T mode) {
  return (mode == LIMIT_LEAVING_LOWER && angle <= -limit) ? 0.0 : angle - (-limit);
}

}  // namespace

void mdlUpdate(SimStruct* S, int_T /*tid*/) {
  const real_T* x = ssGetContStates(S);
  const BlockSignals* b = Signals(S);
  UpdateLimiter(S, x[phi_e], b->rate_e, PHI_E_MAX, -PHI_E_MAX, ModeOf(S, kLimiterModeE));
  UpdateLimiter(S, x[phi_a], b->rate_a, PHI_A_MAX, -PHI_A_MAX, ModeOf(S, kLimiterModeA));
}

void mdlDerivatives(SimStruct* S) {
  const real_T* x = ssGetContStates(S);
  real_T* dx = ssGetdX(S);
  boolean_T* disabled = ssGetContStateDisabled(S);
  const BlockSignals* b = Signals(S);

  if (IsHeld(ModeOf(S, kLimiterModeE))) {
    dx[phi_e] = 0.0;
    disabled[phi_e] = 1;
  } else {
    dx[phi_e] = b->rate_e;
    disabled[phi_e] = 0;
  }
  if (IsHeld(ModeOf(S, kLimiterModeA))) {
    dx[phi_a] = 0.0;
    disabled[phi_a] = 1;
  } else {
    dx[phi_a] = b->rate_a;
    disabled[phi_a] = 0;
  }
  dx[rotor_e_lag] = b->drive_e + -6.666666666666667 * x[rotor_e_lag];
  dx[rotor_a_lag] = b->drive_a + -4.0 * x[rotor_a_lag];
  dx[rotor_a_angle] = b->rotor_a_deg_rate;
  dx[rotor_e_angle] = b->rotor_e_deg_rate;
  dx[phi_e_rate] = b->stop_e == 0.0 ? b->accel_e : 0.0;
  dx[phi_a_rate] = b->stop_a == 0.0 ? b->accel_a : 0.0;
}

void mdlZeroCrossings(SimStruct* S) {
  const real_T* x = ssGetContStates(S);
  real_T* zc = ssGetNonsampledZCs(S);
  const BlockSignals* b = Signals(S);
  const int32_T modeE = ModeOf(S, kLimiterModeE);
  const int32_T modeA = ModeOf(S, kLimiterModeA);

  zc[kZcUpperStopE] = UpperStopSignal(x[phi_e], PHI_E_MAX, modeE);
  zc[kZcLowerStopE] = LowerStopSignal(x[phi_e], PHI_E_MAX, modeE);
  zc[kZcHeldRateE] = IsHeld(modeE) ? b->rate_e : 0.0;
  zc[kZcUpperStopA] = UpperStopSignal(x[phi_a], PHI_A_MAX, modeA);
  zc[kZcLowerStopA] = LowerStopSignal(x[phi_a], PHI_A_MAX, modeA);
  zc[kZcHeldRateA] = IsHeld(modeA) ? b->rate_a : 0.0;
  zc[kZcSignRotorE] = b->rotor_e_speed;
  zc[kZcBranchRotorEReaction] = b->rotor_e_speed;
  zc[kZcSignRotorA] = b->rotor_a_speed;
  zc[kZcBranchRotorAThrust] = b->rotor_a_speed;
  zc[kZcRegionTorqueALower] = b->torque_a - -0.005;
  zc[kZcRegionTorqueAUpper] = b->torque_a - 0.005;
  zc[kZcBranchRotorEThrust] = b->rotor_e_speed;
  zc[kZcBranchRotorACross] = b->rotor_a_speed;
  zc[kZcRegionTorqueELower] = b->torque_e - -0.03;
  zc[kZcRegionTorqueEUpper] = b->torque_e - 0.05;
  zc[kZcTorqueANonPos] = b->torque_a;
  zc[kZcTorqueANonNeg] = b->torque_a;
  zc[kZcTorqueENonPos] = b->torque_e;
  zc[kZcTorqueENonNeg] = b->torque_e;
  zc[kZcStopE] = b->stop_e;
  zc[kZcStopA] = b->stop_a;
}

}  // namespace taviron
