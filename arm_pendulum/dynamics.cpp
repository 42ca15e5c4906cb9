// PELDRASK outputs, update and derivatives: the coupled arm and pendulum.
//
// With u the motor command, DB the dead band (|u| <= 1 gives 0, u passes
// unchanged outside it), SAT the limit to -10 .. 10, and a_held the pendulum
// acceleration held through a unit delay of one 1.0 s period:
//
//   motor_drive = 10.8547 SAT(DB(u))                                     (hits of the fixed-in-minor-step rate)
//   accel_a = (0.0335 ((phi_p_rate phi_p_rate) cos phi_p) - 0.0335 (sin phi_p a_held) + motor_drive)
//             - (3.4188 phi_a_rate + 0.2453 tanh(200 phi_a_rate))
//   accel_p = ((0.22 accel_a) (7.9479 sin phi_p) - 77.9689 cos phi_p)
//             - (0.2 tanh(400 phi_p_rate) + 0.396 phi_p_rate)
//   d/dt (phi_a, phi_p, phi_a_rate, phi_p_rate) = (phi_a_rate, phi_p_rate, accel_a, accel_p)
//
// a_held is reloaded from the discrete state at hits of the 1.0 s rate and the
// update stores accel_p there, so the arm sees the pendulum's acceleration one
// period late. motor_drive and a_held change only in steps; a change restarts
// the solver. The grouping of every sum and product is the plant's.
#include "arm_pendulum/maths.h"
#include "arm_pendulum/peldrask.h"
#include "frame/command_conditioning.h"
#include "frame/signal_memory.h"

namespace peldrask {

void mdlOutputs(SimStruct* S, int_T tid) {
  const bool driveHit = ssIsSampleHit(S, kFixedInMinorStep, tid);
  const bool vectorHit = ssIsSampleHit(S, kVectorPeriod, tid);
  const bool delayHit = ssIsSampleHit(S, kDelayPeriod, tid);
  const real_T* x = ssGetContStates(S);
  BlockSignals* b = Signals(S);

  const real_T phi_a_deg = RAD2DEG * x[phi_a];
  ssGetOutputPortRealSignal(S, phi_a_deg_port)[0] = phi_a_deg;
  const real_T phi_p_deg = RAD2DEG * x[phi_p];
  ssGetOutputPortRealSignal(S, phi_p_deg_port)[0] = phi_p_deg;

  // Axis-angle vectors of the arm (about the second axis) and of the pendulum
  // (about the first, a quarter turn on).
  b->arm_vec_angle = DEG2RAD * phi_a_deg;
  b->pend_vec_angle = DEG2RAD * (phi_p_deg + 90.0);
  if (vectorHit) {
    b->arm_vector[0] = 0.0;
    b->arm_vector[1] = 1.0;
    b->arm_vector[2] = 0.0;
    b->arm_vector[3] = b->arm_vec_angle;
    b->pend_vector[0] = 1.0;
    b->pend_vector[1] = 0.0;
    b->pend_vector[2] = 0.0;
    b->pend_vector[3] = b->pend_vec_angle;
  }

  const real_T sinP = maths::Sin(x[phi_p]);
  const real_T cosP = maths::Cos(x[phi_p]);

  b->rate_a = x[phi_a_rate];
  const real_T dryFrictionA = 0.2453 * maths::Tanh(200.0 * b->rate_a);
  b->rate_p = x[phi_p_rate];
  const real_T centripetal = 0.0335 * ((b->rate_p * b->rate_p) * cosP);

  if (delayHit) b->accel_p_held = AccelPDelay(S)[0];
  const real_T coupling = centripetal - 0.0335 * (sinP * b->accel_p_held);

  if (driveHit) {
    const real_T u = *ssGetInputPortRealSignalPtrs(S, motor_cmd)[0];
    b->motor_drive = 10.8547 * ConditionCommand(u, -1.0, 1.0, -10.0, 10.0);
  }

  b->accel_a = (coupling + b->motor_drive) - (3.4188 * b->rate_a + dryFrictionA);
  b->accel_p = ((0.22 * b->accel_a) * (7.9479 * sinP) - 77.9689 * cosP) -
               (0.2 * maths::Tanh(400.0 * b->rate_p) + 0.396 * b->rate_p);

  real_T* memory = NonContMemory(S);
  RememberSignal(S, &memory[kMemMotorDrive], b->motor_drive);
  RememberSignal(S, &memory[kMemAccelPHeld], b->accel_p_held);
}

// Closes the unit delay: the acceleration of this step is what the arm sees for the next period.
void mdlUpdate(SimStruct* S, int_T tid) {
  if (ssIsSampleHit(S, kDelayPeriod, tid)) AccelPDelay(S)[0] = Signals(S)->accel_p;
}

void mdlDerivatives(SimStruct* S) {
  const BlockSignals* b = Signals(S);
  real_T* dx = ssGetdX(S);
  dx[phi_a] = b->rate_a;
  dx[phi_p] = b->rate_p;
  dx[phi_a_rate] = b->accel_a;
  dx[phi_p_rate] = b->accel_p;
}

}  // namespace peldrask
