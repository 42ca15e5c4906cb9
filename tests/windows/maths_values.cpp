// Writes sin, cos and tanh of fixed pseudo-random arguments, from the C
// runtime (what std::sin, std::cos and std::tanh call) and from the
// arm-pendulum block's own maths (arm_pendulum/maths.h), for
// tests/windows/maths_accuracy.py to compare with glibc's and with correctly
// rounded values. The arguments come from integer arithmetic and exact
// scalings, so every platform writes the same ones.
//
// usage: maths_values FILE [COUNT]   (COUNT arguments in each of the ranges
// below; FILE gets one record of 8 little-endian doubles per argument:
// range index, x, C runtime sin, cos, tanh, block sin, cos, tanh)
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "arm_pendulum/maths.h"

namespace {

// SplitMix64: a fixed sequence of 64-bit words.
struct Words {
  std::uint64_t state = 0x9e3779b97f4a7c15U;
  std::uint64_t Next() {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15U);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9U;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebU;
    return z ^ (z >> 31);
  }
  // Uniform in [-1, 1), a multiple of 2^-52.
  double Signed() { return static_cast<double>(static_cast<std::int64_t>(Next() >> 11) - (1LL << 52)) * 0x1p-52; }
};

double WithinOne(Words& w) { return w.Signed(); }
double WithinTen(Words& w) { return 10.0 * w.Signed(); }
double WithinThousand(Words& w) { return 1e3 * w.Signed(); }
// Within 1e-6 of k pi/2, |k| <= 640: where the pendulum hangs and stands, a thousand turns out.
double NearQuarterTurns(Words& w) {
  const double k = static_cast<double>(static_cast<std::int64_t>(w.Next() % 1281) - 640);
  return k * 1.5707963267948966 + 1e-6 * w.Signed();
}
// 2^63 to 2^1023 in magnitude, exponents uniform.
double Huge(Words& w) {
  const int exponent = 63 + static_cast<int>(w.Next() % 961);
  return std::ldexp(1.0 + std::fabs(w.Signed()), exponent) * (w.Next() & 1 ? -1.0 : 1.0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: maths_values FILE [COUNT]\n");
    return 2;
  }
  const long count = argc == 3 ? std::strtol(argv[2], nullptr, 10) : 100000;
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr || count <= 0) {
    std::fprintf(stderr, "maths_values: cannot write %s, or COUNT is not positive\n", argv[1]);
    return 1;
  }
  double (*const ranges[])(Words&) = {WithinOne, WithinTen, WithinThousand, NearQuarterTurns, Huge};
  Words words;
  for (int range = 0; range < 5; ++range) {
    for (long i = 0; i < count; ++i) {
      const double x = ranges[range](words);
      const double record[8] = {static_cast<double>(range), x,
                                std::sin(x), std::cos(x), std::tanh(x),
                                peldrask::maths::Sin(x), peldrask::maths::Cos(x), peldrask::maths::Tanh(x)};
      if (std::fwrite(record, sizeof record, 1, out) != 1) return 1;
    }
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
