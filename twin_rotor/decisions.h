// The twin-rotor block's discontinuous decisions, each a pure function of its inputs.
//
// mdlOutputs evaluates the deciding functions (sign, branch, region, flag) in
// major steps only and keeps the result in DWork; minor steps apply the
// remembered decision. NaN is placed explicitly by every decision.
#pragma once

#include "frame/host_types.h"

namespace taviron {

inline int32_T RememberedSign(real_T signal) {
  if (signal > 0.0) return 1;
  if (signal < 0.0) return -1;
  return 0;  // zero, negative zero and NaN
}

// 1 selects the signal itself, 0 its negation (NaN gives 0).
inline int32_T RememberedBranch(real_T signal) { return signal >= 0.0 ? 1 : 0; }

inline real_T Branch(real_T signal, int32_T branch) { return branch == 1 ? signal : -signal; }

// Region 1 at or above the upper edge, 0 strictly inside, -1 at or below the lower edge (and NaN).
inline int32_T DeadZoneRegion(real_T signal, real_T lower, real_T upper) {
  if (signal >= upper) return 1;
  if (signal > lower) return 0;
  return -1;
}

inline real_T DeadZoneOutput(real_T signal, int32_T region, real_T lower, real_T upper) {
  if (region == 1) return signal - upper;
  if (region == -1) return signal - lower;
  return 0.0;
}

// 1.0 while the remembered torque direction presses the angle against a stop.
inline real_T HardStopFlag(real_T angle, real_T limit, boolean_T torqueNonNeg, boolean_T torqueNonPos) {
  return ((torqueNonNeg != 0 && angle >= limit) || (torqueNonPos != 0 && angle <= -limit)) ? 1.0 : 0.0;
}

// Puts an angle that reached or passed a stop exactly on it.
inline void ClampToStops(real_T& angle, real_T limit) {
  if (angle >= limit) {
    angle = limit;
  } else if (angle <= -limit) {
    angle = -limit;
  }
}

}  // namespace taviron
