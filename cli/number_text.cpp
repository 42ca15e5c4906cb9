// Shortest round-trip text of a double: fmt's digits (Dragonbox) laid out as fmt's "{}" lays them out.
//
// fmt::format_to(..., "{}", value) spends most of its ~900 instructions a
// number on parsing the format string and on its general writers (padding,
// locales, digit grouping, a division per pair of digits). Here the digits
// come from the same function, turn into text sixteen at a time, and every
// copy has a fixed length: about 215 instructions a number in all.
#include "cli/number_text.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include <emmintrin.h>

// fmt's Dragonbox compiled here, with the full table of cached powers of ten
// (fmt's own option; its library keeps a compressed table and spends about 60
// instructions a number recovering an entry). In a namespace of its own, so
// that it never stands for the program's fmt library (the same algorithm, the
// same digits: the table only saves the recovery).
#if defined(FMT_CORE_H_) || defined(FMT_FORMAT_H_)
#error "fmt is included here first, in its own namespace: include no fmt header before this one"
#endif
#define FMT_BEGIN_NAMESPACE \
  namespace fmt {           \
  inline namespace shortest_digits {
#define FMT_END_NAMESPACE \
  }                       \
  }
#ifndef FMT_HEADER_ONLY
#define FMT_HEADER_ONLY
#endif
#define FMT_USE_FULL_CACHE_DRAGONBOX 1
#include <fmt/format.h>

namespace cli {

namespace {

constexpr int kMaxDigits = 17;  // of a double's shortest significand

constexpr auto kPowersOfTen = [] {
  std::array<std::uint64_t, kMaxDigits + 1> powers{};
  std::uint64_t power = 1;
  for (std::uint64_t& p : powers) {
    p = power;
    power *= 10;
  }
  return powers;
}();

int DecimalDigits(std::uint64_t v) {
  // floor(log10(2) * bit width) is the count or one less.
  const int guess = static_cast<int>(std::bit_width(v | 1) * 1233 >> 12);
  return guess + (v >= kPowersOfTen[guess] ? 1 : 0);
}

// The 16 digits of v < 10^16 with leading zeros, in SSE2 registers: v as two
// halves of 8 digits (a 64-bit lane each), each as two quarters of 4, each
// quarter repeated in four 16-bit lanes and divided there by 1000, 100, 10 and
// 1 (4q times a reciprocal, high half, times a power of two, high half), and
// each lane less ten times its left neighbour leaves one digit.
void WriteSixteenDigits(char* out, std::uint64_t v) {
  const std::uint64_t high = v / 100000000;
  const __m128i halves = _mm_set_epi64x(static_cast<long long>(v - 100000000 * high), static_cast<long long>(high));
  const __m128i first = _mm_srli_epi64(_mm_mul_epu32(halves, _mm_set1_epi32(static_cast<int>(0xd1b71759))), 45);
  const __m128i second = _mm_sub_epi32(halves, _mm_mul_epu32(first, _mm_set1_epi32(10000)));
  const __m128i quarters = _mm_or_si128(first, _mm_slli_epi64(second, 16));  // 16-bit lanes q0 q1 0 0 q2 q3 0 0
  const __m128i times4 = _mm_slli_epi16(quarters, 2);
  const __m128i low = _mm_unpacklo_epi16(times4, times4);
  const __m128i high4 = _mm_unpackhi_epi16(times4, times4);
  const __m128i reciprocals = _mm_setr_epi16(8389, 5243, 13108, static_cast<short>(32768), 8389, 5243, 13108,
                                             static_cast<short>(32768));
  const __m128i shifts = _mm_setr_epi16(1 << 7, 1 << 11, 1 << 13, static_cast<short>(1 << 15), 1 << 7, 1 << 11,
                                        1 << 13, static_cast<short>(1 << 15));
  const auto digits = [&](__m128i repeated) {
    const __m128i prefixes = _mm_mulhi_epu16(_mm_mulhi_epu16(repeated, reciprocals), shifts);
    return _mm_sub_epi16(prefixes, _mm_slli_epi64(_mm_mullo_epi16(prefixes, _mm_set1_epi16(10)), 16));
  };
  const __m128i text = _mm_add_epi8(_mm_packus_epi16(digits(_mm_unpacklo_epi32(low, low)),
                                                     digits(_mm_unpacklo_epi32(high4, high4))),
                                    _mm_set1_epi8('0'));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), text);
}

// The kMaxDigits digits of v < 10^17, with leading zeros.
void WriteSeventeenDigits(char* out, std::uint64_t v) {
  const std::uint64_t top = v / 10000000000000000;
  out[0] = static_cast<char>('0' + top);
  WriteSixteenDigits(out + 1, v - 10000000000000000 * top);
}

char* WriteExponent(char* out, int exponent) {
  *out++ = 'e';
  *out++ = exponent < 0 ? '-' : '+';
  unsigned magnitude = static_cast<unsigned>(exponent < 0 ? -exponent : exponent);
  if (magnitude >= 100) {
    *out++ = static_cast<char>('0' + magnitude / 100);
    magnitude %= 100;
  }
  out[0] = static_cast<char>('0' + magnitude / 10);
  out[1] = static_cast<char>('0' + magnitude % 10);
  return out + 2;
}

}  // namespace

char* WriteShortest(char* out, double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  if (bits >> 63) *out++ = '-';
  constexpr std::uint64_t kExponentMask = 0x7ffULL << 52;
  if ((bits & kExponentMask) == kExponentMask) {
    std::memcpy(out, (bits & ~(kExponentMask | 1ULL << 63)) != 0 ? "nan" : "inf", 3);
    return out + 3;
  }
  if ((bits << 1) == 0) {
    *out = '0';
    return out + 1;
  }
  // value = significand * 10^exponent, the significand without trailing zeros.
  const auto decimal = fmt::detail::dragonbox::to_decimal(value < 0 ? -value : value);
  const int digits = DecimalDigits(decimal.significand);
  const int leading = decimal.exponent + digits;  // digits before the point in fixed notation

  // The digits with zeros after them, for an integer written out in full;
  // copied out in pieces of fixed length, what lies beyond the text overwritten
  // by the next one or ignored.
  char text[2 * kMaxDigits];
  WriteSeventeenDigits(text, decimal.significand);
  const char* first = text + kMaxDigits - digits;

  if (leading - 1 < -4 || leading - 1 >= 16) {
    // d[.ddd]e±XX
    out[0] = first[0];
    if (digits == 1) return WriteExponent(out + 1, leading - 1);
    out[1] = '.';
    std::memcpy(out + 2, first + 1, kMaxDigits);
    return WriteExponent(out + 1 + digits, leading - 1);
  }
  if (leading <= 0) {
    // 0.00ddd
    std::memcpy(out, "0.000", 5);
    std::memcpy(out + 2 - leading, first, kMaxDigits);
    return out + 2 - leading + digits;
  }
  if (leading >= digits) {
    // dddd000
    std::memset(text + kMaxDigits, '0', kMaxDigits);
    std::memcpy(out, first, kMaxDigits);
    return out + leading;
  }
  // ddd.ddd
  std::memcpy(out, first, kMaxDigits);
  out[leading] = '.';
  std::memcpy(out + leading + 1, first + leading, kMaxDigits);
  return out + 1 + digits;
}

}  // namespace cli
