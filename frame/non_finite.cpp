// Non-finite values set by writing their bit fields, never by arithmetic.
#include "frame/non_finite.h"

#include <cstdint>
#include <cstring>

real_T RealInf = 0.0;
real_T RealMinusInf = 0.0;
real_T RealNaN = 0.0;
real32_T SingleInf = 0.0F;
real32_T SingleMinusInf = 0.0F;
real32_T SingleNaN = 0.0F;

namespace {

constexpr std::uint32_t kSingleSignBit = 0x80000000U;
constexpr std::uint32_t kSingleExponentAllOnes = 0x7F800000U;
constexpr std::uint32_t kSingleFractionAllOnes = 0x007FFFFFU;
constexpr std::uint64_t kDoubleSignBit = 0x8000000000000000ULL;
constexpr std::uint64_t kDoubleExponentAllOnes = 0x7FF0000000000000ULL;
constexpr std::uint64_t kDoubleFractionAllOnes = 0x000FFFFFFFFFFFFFULL;

// Copying the integer word keeps the machine's native byte order, so the sign
// and exponent land where the floating-point unit expects them.
template <class Float, class Word>
void SetBits(Float& target, Word bits) {
  static_assert(sizeof(Float) == sizeof(Word));
  std::memcpy(&target, &bits, sizeof bits);
}

}  // namespace

void InitNonFinite(int32_T realSize) {
  const std::uint32_t singleInf = kSingleExponentAllOnes;
  SetBits(SingleInf, singleInf);
  SetBits(SingleMinusInf, singleInf | kSingleSignBit);
  SetBits(SingleNaN, singleInf | kSingleFractionAllOnes);

  if (realSize == 4) {
    // The model's real type is single precision: the Real values hold single
    // patterns, widened exactly (infinities and NaN keep their meaning).
    RealInf = static_cast<real_T>(SingleInf);
    RealMinusInf = static_cast<real_T>(SingleMinusInf);
    RealNaN = static_cast<real_T>(SingleNaN);
    return;
  }
  const std::uint64_t doubleInf = kDoubleExponentAllOnes;
  SetBits(RealInf, doubleInf);
  SetBits(RealMinusInf, doubleInf | kDoubleSignBit);
  SetBits(RealNaN, doubleInf | kDoubleFractionAllOnes);
}

bool IsRealInf(real_T x) { return x == RealInf || x == RealMinusInf; }
bool IsRealNaN(real_T x) { return x != x; }  // NOLINT(misc-redundant-expression): NaN test
bool IsSingleInf(real32_T x) { return x == SingleInf || x == SingleMinusInf; }
bool IsSingleNaN(real32_T x) { return x != x; }  // NOLINT(misc-redundant-expression): NaN test
