// Conditioning of an actuator command: a dead band that does not shift the command, then limits.
#pragma once

#include <cmath>

#include "frame/host_types.h"

// Inside the band (edges included) the command becomes zero, carrying the sign
// of u (so -0.0 for a negative command); outside it passes unchanged. The
// result is then limited to minimum .. maximum. A NaN command stays NaN.
inline real_T ConditionCommand(real_T u, real_T bandLower, real_T bandUpper, real_T minimum, real_T maximum) {
  real_T d;
  if (u >= bandUpper) {
    d = u - bandUpper;
  } else if (u > bandLower) {
    d = 0.0;
  } else {
    d = u - bandLower;
  }
  real_T s;
  if (d > 0.0) {
    s = 1.0;
  } else if (d == 0.0) {
    s = 0.0;
  } else {
    s = -1.0;  // negative or NaN
  }
  const real_T v = u * std::fabs(s);
  if (v >= maximum) return maximum;
  if (v <= minimum) return minimum;
  return v;
}
