// The block's sin and cos (arm_pendulum/maths.h) within 1 ulp of the correctly
// rounded value where an x87 reduction loses it: at and near multiples of
// pi/2, where the pendulum hangs and stands, and past 2^63, where the x87
// unit gives up.
#include <gtest/gtest.h>

#include <cmath>

#include "arm_pendulum/maths.h"

namespace {

// Whether got is the correctly rounded value or one of its two neighbours.
bool WithinOneUlp(double got, double correct) {
  return got == correct || got == std::nextafter(correct, INFINITY) || got == std::nextafter(correct, -INFINITY);
}

struct Case {
  const char* what;
  double x;
  double sin;  // correctly rounded, from 200-bit arithmetic
  double cos;
};

constexpr Case kCases[] = {
    {"a quarter turn", 0x1.921fb54442d18p+0, 0x1.0000000000000p+0, 0x1.1a62633145c07p-54},
    {"a half turn", 0x1.921fb54442d18p+1, 0x1.1a62633145c07p-53, -0x1.0000000000000p+0},
    {"minus three quarter turns", -0x1.2d97c7f3321d2p+2, 0x1.0000000000000p+0, -0x1.a79394c9e8a0ap-53},
    {"a thousand quarter turns", 0x1.88b2f704a9409p+10, -0x1.69e20a6f0f0efp-43, 0x1.0000000000000p+0},
    {"a quarter turn and 1e-9", 0x1.921fb5488e548p+0, 0x1.0000000000000p+0, -0x1.12e0bee59d9cdp-30},
    {"1e22", 0x1.0f0cf064dd592p+73, -0x1.b453ab76bf397p-1, 0x1.0be2cef01c8f4p-1},
    {"1.5 times 2^63", 0x1.8000000000000p+63, -0x1.7063d06652fcap-1, 0x1.6392f2de7c311p-1},
    {"1e300", 0x1.7e43c8800759cp+996, -0x1.a2c16b010e385p-1, -0x1.2699022adc4c1p-1},
};

TEST(BlockMaths, SinAndCosAreWithinOneUlpWhereX87ReductionFails) {
  for (const Case& c : kCases) {
    EXPECT_TRUE(WithinOneUlp(peldrask::maths::Sin(c.x), c.sin))
        << c.what << ": sin " << std::hexfloat << peldrask::maths::Sin(c.x) << ", correct " << c.sin;
    EXPECT_TRUE(WithinOneUlp(peldrask::maths::Cos(c.x), c.cos))
        << c.what << ": cos " << std::hexfloat << peldrask::maths::Cos(c.x) << ", correct " << c.cos;
  }
}

}  // namespace
