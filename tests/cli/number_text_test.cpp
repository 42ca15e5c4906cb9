// The log's numbers: the shortest text that reads back as the same double, laid out as fmt's "{}".
#include "cli/number_text.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace {

// Checks the number writer against a table of fixed texts and then against fmt over about a
// million random doubles. Both tests go through Shortest, which gives the writer a marked buffer,
// checks how far it wrote and returns the text. The random test also reads finite results back, so
// a text must match fmt and recover the same double.
std::string Shortest(double value) {
  char room[cli::kShortestNumberRoom + 8];
  // Eight bytes beyond the promised room are marked too, so a short overrun lands in the array and
  // can be seen. The mark works because no number's text contains '#'.
  std::memset(room, '#', sizeof room);
  const char* end = cli::WriteShortest(room, value);
  // Counts up to the last byte changed, which may lie past the returned end.
  const auto written = std::string(room, sizeof room).find_last_not_of('#') + 1;
  EXPECT_LE(written, cli::kShortestNumberRoom) << "wrote beyond its room";
  return std::string(static_cast<const char*>(room), end);
}

// Texts are compared rather than values, since -0.0 equals 0.0 and a NaN equals nothing, not even
// itself.
TEST(ShortestNumber, WritesEachKindOfValueAsTheLogAlwaysHas) {
  using limits = std::numeric_limits<double>;
  struct Case {
    double value;
    const char* text;
  };
  // Decimal exponents from -4 to 15 give fixed notation, the others at least two exponent digits:
  // 0.0001 stays, 0.00001 becomes 1e-05. 9007199254740993 is 2^53 + 1, which no double holds, so
  // the literal itself is already 9007199254740992.
  const Case cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {1.0, "1"},
      {-42.0, "-42"},
      {0.1, "0.1"},
      {1.0 / 3.0, "0.3333333333333333"},
      {-2.0 / 3.0, "-0.6666666666666666"},
      {123.456, "123.456"},
      {0.0001, "0.0001"},  // the smallest exponent written in fixed notation
      {0.00012345678901234567, "0.00012345678901234567"},
      {-0.00099999999999999991, "-0.0009999999999999998"},
      {0.00001, "1e-05"},
      {1.5e-5, "1.5e-05"},
      {1e15, "1000000000000000"},  // the largest exponent written in fixed notation
      {9007199254740993.0, "9007199254740992"},
      {1234567890123456.8, "1234567890123456.8"},
      {9999999999999998.0, "9999999999999998"},
      {1e16, "1e+16"},
      {12345678901234567890.0, "1.2345678901234567e+19"},
      {1e21, "1e+21"},
      {-1e100, "-1e+100"},
      {limits::max(), "1.7976931348623157e+308"},
      {limits::min(), "2.2250738585072014e-308"},
      {std::nextafter(limits::min(), 0.0), "2.225073858507201e-308"},  // the largest subnormal
      {limits::denorm_min(), "5e-324"},
      {-limits::denorm_min(), "-5e-324"},
      {1e-300, "1e-300"},
      {5.4321e-100, "5.4321e-100"},
      {limits::infinity(), "inf"},
      {-limits::infinity(), "-inf"},
      {limits::quiet_NaN(), "nan"},
      {-limits::quiet_NaN(), "-nan"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Shortest(c.value), c.text);
  }
}

// Against fmt's "{}", which wrote the log before: every exponent, every digit
// position, the boundaries of the two notations.
TEST(ShortestNumber, MatchesFmtsTextForRandomDoubles) {
  std::mt19937_64 random(20270102);
  // The range goes past both ends of double, so pow also yields 0 and infinity.
  std::uniform_int_distribution<int> decade(-330, 310);
  std::uniform_real_distribution<double> unit(1.0, 10.0);
  std::normal_distribution<double> signal(0.0, 50.0);
  // Up to 2^53 in magnitude every integer converts to double exactly.
  std::uniform_int_distribution<std::int64_t> integer(-(std::int64_t{1} << 53), std::int64_t{1} << 53);
  int mismatches = 0;
  const auto check = [&](double value) {
    const std::string expected = fmt::format("{}", value);
    const std::string written = Shortest(value);
    // All mismatches are counted but only the first ten are printed; the count is checked at the
    // end.
    if (written != expected && ++mismatches <= 10) {
      ADD_FAILURE() << std::bit_cast<std::uint64_t>(value) << ": " << written << " instead of " << expected;
    }
    // A NaN would fail the comparison even when written correctly.
    if (std::isfinite(value)) {
      EXPECT_EQ(std::strtod(written.c_str(), nullptr), value) << written;
    }
  };
  for (int i = 0; i < 200000; ++i) {
    check(std::bit_cast<double>(random()));                      // any bit pattern
    check(unit(random) * std::pow(10.0, decade(random)));        // any exponent
    check(signal(random));                                        // a log's typical values
    check(static_cast<double>(integer(random)));                  // integers in full
    // The shift leaves 53 bits, a double's full precision, and the scaling puts them in the range
    // from 0 to just under 2.
    check(std::ldexp(static_cast<double>(random() >> 11), -52));  // 17-digit significands near 1
  }
  for (int exponent = -8; exponent <= 20; ++exponent) {
    const double power = std::pow(10.0, exponent);
    // The neighbours test both sides of a notation change: just below 1e16 lies 9999999999999998,
    // still written in fixed notation.
    for (double value : {power, std::nextafter(power, 0.0), std::nextafter(power, 1e300)}) {
      check(value);
      check(-value);
    }
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
