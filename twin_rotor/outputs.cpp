// TAVIRON outputs: every signal of the block, and its discontinuous decisions.
//
// With wE = 500 rotor_e_lag and wA = 1620 rotor_a_lag (rotor speeds), fE = 1 - Block_E
// and fA = 1 - Block_A, sE and sA the remembered signs of the speeds and |w| the
// remembered branch of an absolute value:
//
//   torque_a = fA (sA (9e-05 |wA| + 3.88e-08 wA^2)) - fA (sE (8e-05 |wE| + 2e-07 wE^2))
//   torque_e = (((0.0004 |wE| + 6e-07 wE^2) sE) fE - 0.2943 fE) - ((3e-05 |wA| + 1.56e-08 wA^2) sA) fE
//   accel_a  = 4.5 DZ(torque_a; -0.005, 0.005)               - 0.495 phi_a_rate
//   accel_e  = 1.7999999999999998 DZ(torque_e; -0.03, 0.05)  - 0.8699999999999999 phi_e_rate
//
// DZ is a dead zone with a remembered region. In a major step the angles are
// clamped to their stops and a rate is held at 0 while its torque presses the
// angle against a stop. Decisions change only in major steps; minor steps use
// the remembered ones. The grouping of every sum and product is the plant's.
#include "frame/command_conditioning.h"
#include "frame/non_finite.h"
#include "frame/parameter_validation.h"
#include "frame/signal_memory.h"
#include "frame/zero_crossing.h"
#include "twin_rotor/decisions.h"
#include "twin_rotor/taviron.h"

namespace taviron {

namespace {

// Holds a rate state at zero while its stop flag is set, and at the step where the flag changes.
void LevelReset(SimStruct* S, ZeroCrossState* word, real_T flag, real_T& rate) {
  const int32_T event = DetectZeroCrossing(ZcDirEither, word, flag);
  if (event != ZcEventNone || flag != 0.0) {
    rate = 0.0;
    ssSetSolverNeedsReset(S);
  }
}

}  // namespace

void mdlOutputs(SimStruct* S, int_T tid) {
  const bool major = ssIsMajorTimeStep(S);
  const bool hit = ssIsSampleHit(S, kFixedInMinorStep, tid);
  real_T* x = ssGetContStates(S);
  BlockSignals* b = Signals(S);
  auto intWork = [S](DWork i) -> int32_T& { return *static_cast<int32_T*>(ssGetDWork(S, i)); };
  auto boolWork = [S](DWork i) -> boolean_T& { return *static_cast<boolean_T*>(ssGetDWork(S, i)); };

  // Angles, clamped to their stops in major steps.
  if (major) ClampToStops(x[phi_e], PHI_E_MAX);
  const real_T phiE = x[phi_e];
  const real_T phi_e_deg = RAD2DEG * phiE;
  ssGetOutputPortRealSignal(S, phi_e_deg_port)[0] = phi_e_deg;

  if (major) ClampToStops(x[phi_a], PHI_A_MAX);
  const real_T phiA = x[phi_a];
  const real_T phi_a_deg = RAD2DEG * phiA;
  ssGetOutputPortRealSignal(S, phi_a_deg_port)[0] = phi_a_deg;

  const real_T wE = 500.0 * x[rotor_e_lag];
  const real_T wA = 1620.0 * x[rotor_a_lag];
  b->rotor_e_speed = wE;
  b->rotor_a_speed = wA;
  ssGetOutputPortRealSignal(S, rotor_e_speed_port)[0] = wE;
  ssGetOutputPortRealSignal(S, rotor_a_speed_port)[0] = wA;

  // Parameters are read only at hits; a changed value takes effect there.
  real_T blockA = 0.0;
  real_T blockE = 0.0;
  if (hit) {
    blockA = ReadScalarParameter(S, Block_A);
    blockE = ReadScalarParameter(S, Block_E);
    b->free_e_vec = 1.0 - blockE;
  }
  b->elev_vector[0] = b->free_e_vec;
  b->elev_vector[1] = 0.0;
  b->elev_vector[2] = 0.0;
  b->elev_vector[3] = -0.01 * phi_e_deg;

  if (hit) b->free_a_vec = 1.0 - blockA;
  b->azim_vector[0] = 0.0;
  b->azim_vector[1] = b->free_a_vec;
  b->azim_vector[2] = 0.0;
  b->azim_vector[3] = 0.01 * phi_a_deg;

  b->rotor_a_vector[0] = RealNaN;
  b->rotor_a_vector[1] = RealNaN;
  b->rotor_a_vector[2] = RealNaN;
  b->rotor_a_vector[3] = x[rotor_a_angle];
  b->rotor_e_vector[0] = RealNaN;
  b->rotor_e_vector[1] = RealNaN;
  b->rotor_e_vector[2] = RealNaN;
  b->rotor_e_vector[3] = x[rotor_e_angle];

  // Reaction of the elevation rotor on the azimuth axis.
  if (hit) {
    b->free_a_react = 1.0 - blockA;
    if (major) intWork(kSignRotorE) = RememberedSign(wE);
    b->rotor_e_dir = static_cast<real_T>(intWork(kSignRotorE));
  }
  if (major) intWork(kBranchRotorEReaction) = RememberedBranch(wE);
  const real_T reaction =
      b->free_a_react * (b->rotor_e_dir * (8e-05 * Branch(wE, intWork(kBranchRotorEReaction)) + 2e-07 * (wE * wE)));

  // Azimuth torque: thrust of the azimuth rotor minus the reaction.
  if (hit) {
    b->free_a_thrust = 1.0 - blockA;
    if (major) intWork(kSignRotorA) = RememberedSign(wA);
    b->rotor_a_dir = static_cast<real_T>(intWork(kSignRotorA));
  }
  if (major) intWork(kBranchRotorAThrust) = RememberedBranch(wA);
  b->torque_a =
      b->free_a_thrust * (b->rotor_a_dir * (9e-05 * Branch(wA, intWork(kBranchRotorAThrust)) + 3.88e-08 * (wA * wA))) -
      reaction;

  if (major) intWork(kRegionTorqueA) = DeadZoneRegion(b->torque_a, -0.005, 0.005);
  const real_T torqueA = 4.5 * DeadZoneOutput(b->torque_a, intWork(kRegionTorqueA), -0.005, 0.005);

  // Elevation torque: thrust minus the gravity bias minus the azimuth rotor's cross term.
  if (hit) b->bias_e = Params(S)->bias_e_coefficient * (1.0 - blockE);

  if (major) intWork(kBranchRotorEThrust) = RememberedBranch(wE);
  if (hit) b->free_e_thrust = 1.0 - blockE;
  const real_T thrust =
      ((0.0004 * Branch(wE, intWork(kBranchRotorEThrust)) + 6e-07 * (wE * wE)) * b->rotor_e_dir) * b->free_e_thrust;

  if (major) intWork(kBranchRotorACross) = RememberedBranch(wA);
  if (hit) b->free_e_cross = 1.0 - blockE;
  const real_T cross =
      ((3e-05 * Branch(wA, intWork(kBranchRotorACross)) + 1.56e-08 * (wA * wA)) * b->rotor_a_dir) * b->free_e_cross;

  b->torque_e = (thrust - b->bias_e) - cross;

  if (major) intWork(kRegionTorqueE) = DeadZoneRegion(b->torque_e, -0.03, 0.05);
  const real_T torqueE = 1.7999999999999998 * DeadZoneOutput(b->torque_e, intWork(kRegionTorqueE), -0.03, 0.05);

  // Hard-stop flags from the remembered torque directions.
  if (hit) {
    if (major) boolWork(kTorqueANonPos) = b->torque_a <= 0.0 ? 1 : 0;
    b->torque_a_nonpos = boolWork(kTorqueANonPos);
    if (major) boolWork(kTorqueANonNeg) = b->torque_a >= 0.0 ? 1 : 0;
    b->torque_a_nonneg = boolWork(kTorqueANonNeg);
  }
  b->stop_a = HardStopFlag(phiA, PHI_A_MAX, b->torque_a_nonneg, b->torque_a_nonpos);

  if (hit) {
    if (major) boolWork(kTorqueENonPos) = b->torque_e <= 0.0 ? 1 : 0;
    b->torque_e_nonpos = boolWork(kTorqueENonPos);
    if (major) boolWork(kTorqueENonNeg) = b->torque_e >= 0.0 ? 1 : 0;
    b->torque_e_nonneg = boolWork(kTorqueENonNeg);
  }
  b->stop_e = HardStopFlag(phiE, PHI_E_MAX, b->torque_e_nonneg, b->torque_e_nonpos);

  // Rotor commands: dead band and limits, held between hits.
  if (hit) {
    InputRealPtrsType commandA = ssGetInputPortRealSignalPtrs(S, rotor_a_cmd);
    InputRealPtrsType commandE = ssGetInputPortRealSignalPtrs(S, rotor_e_cmd);
    b->drive_a = ConditionCommand(*commandA[0], -1.2, 1.2, -9.5, 9.5);
    b->drive_e = ConditionCommand(*commandE[0], -2.0, 2.0, 0.0, 9.5);
  }

  // Rates, held at zero against a stop, and the accelerations.
  ZeroCrossState* words = ssGetPrevZCSigState(S);
  if (major) LevelReset(S, &words[0], b->stop_e, x[phi_e_rate]);
  b->rate_e = x[phi_e_rate];
  b->accel_e = torqueE - 0.8699999999999999 * b->rate_e;

  if (major) LevelReset(S, &words[1], b->stop_a, x[phi_a_rate]);
  b->rate_a = x[phi_a_rate];
  b->accel_a = torqueA - 0.495 * b->rate_a;

  b->rotor_a_deg_rate = RAD2DEG * wA;
  b->rotor_e_deg_rate = RAD2DEG * wE;

  // A jump in any signal that feeds the derivatives restarts the solver.
  real_T* memory = NonContMemory(S);
  RememberSignal(S, &memory[kMemDriveE], b->drive_e);
  RememberSignal(S, &memory[kMemDriveA], b->drive_a);
  RememberSignal(S, &memory[kMemFreeECross], b->free_e_cross);
  RememberSignal(S, &memory[kMemFreeEThrust], b->free_e_thrust);
  RememberSignal(S, &memory[kMemBiasE], b->bias_e);
  RememberSignal(S, &memory[kMemRotorADir], b->rotor_a_dir);
  RememberSignal(S, &memory[kMemFreeAThrust], b->free_a_thrust);
  RememberSignal(S, &memory[kMemRotorEDir], b->rotor_e_dir);
  RememberSignal(S, &memory[kMemFreeAReact], b->free_a_react);
}

}  // namespace taviron
