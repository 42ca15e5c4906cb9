// The transcendental functions of the block: sin, cos and tanh, chosen here for
// each platform.
//
// Linux: glibc's, as every program there. Windows: musl's (cmake/musl-maths),
// linked into the module. The Windows C runtimes would leave these bits to
// the system's msvcrt.dll (tanh) or to the x87 unit (the compiler runtime's
// sincos, millions of ulps off near multiples of pi/2); musl's are plain C on
// SSE2 doubles, give the same bits on every Windows machine, 32-bit and
// 64-bit alike, and are within 0.8 ulp for sin and cos (glibc's: 0.52) and
// as close as glibc's for tanh. arm_pendulum/README.md has the figures.
#pragma once

#if defined(_WIN32)
#include <musl_maths.h>
#else
#include <cmath>
#endif

namespace peldrask::maths {

#if defined(_WIN32)
inline double Sin(double x) { return musl_sin(x); }
inline double Cos(double x) { return musl_cos(x); }
inline double Tanh(double x) { return musl_tanh(x); }
#else
inline double Sin(double x) { return std::sin(x); }
inline double Cos(double x) { return std::cos(x); }
inline double Tanh(double x) { return std::tanh(x); }
#endif

}  // namespace peldrask::maths
