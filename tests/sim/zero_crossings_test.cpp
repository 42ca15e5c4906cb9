// The zero-crossing mask, the search for a signal leaving zero, and the engine ending a step there.
#include "sim/zero_crossings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/engine.h"
#include "tests/sim/counting_block.h"
#include "tests/sim/engine_support.h"

namespace {

using engine_testing::CountingBlock;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kTiny = std::numeric_limits<double>::denorm_min();

std::vector<double> Seen(const sim::ZeroCrossingMask& mask, const std::vector<double>& signals) {
  std::vector<double> seen(signals.size(), -7.0);
  mask.Apply(signals, seen);
  return seen;
}

TEST(ZeroCrossingMask, MasksExactlyTheZerosAndNaNsOfTheBaseline) {
  struct Case {
    double value;
    bool masked;
  };
  const Case cases[] = {{0.0, true},     {-0.0, true},  {kNaN, true},   {-kNaN, true}, {kTiny, false},
                        {-kTiny, false}, {kInf, false}, {-kInf, false}, {1.0, false},  {-1e300, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("baseline " + std::to_string(c.value) + (std::signbit(c.value) ? " (negative)" : ""));
    sim::ZeroCrossingMask mask(3);
    EXPECT_EQ(mask.Update(std::vector<double>{2.0, c.value, -3.0}), c.masked);
    EXPECT_EQ(mask.any(), c.masked);
    const std::vector<double> later = {5.0, 4.0, -6.0};
    EXPECT_EQ(Seen(mask, later), (std::vector<double>{5.0, c.masked ? 1.0 : 4.0, -6.0}));
    EXPECT_TRUE(mask.Sees(later, Seen(mask, later)));
    // The root finder tracks the others only.
    EXPECT_EQ(mask.unmasked(), c.masked ? (std::vector<int>{0, 2}) : (std::vector<int>{0, 1, 2}));
    std::vector<double> tracked(mask.unmasked().size());
    mask.Gather(later, tracked);
    EXPECT_EQ(tracked, c.masked ? (std::vector<double>{5.0, -6.0}) : later);
  }
}

// A change of a single signal's zero-ness is seen at any position, pairs and
// an odd last signal alike; a new value of the same kind is none.
TEST(ZeroCrossingMask, AChangeOfAnySingleSignalChangesTheSet) {
  for (int count = 1; count <= 7; ++count) {
    for (int at = 0; at < count; ++at) {
      SCOPED_TRACE(std::to_string(count) + " signals, signal " + std::to_string(at));
      sim::ZeroCrossingMask mask(count);
      std::vector<double> baseline(static_cast<std::size_t>(count), 1.0);
      const auto update = [&](double value) {
        baseline[static_cast<std::size_t>(at)] = value;
        return mask.Update(baseline);
      };
      EXPECT_FALSE(update(2.0));
      EXPECT_TRUE(update(0.0));
      EXPECT_FALSE(update(kNaN));
      EXPECT_TRUE(update(-kTiny));
      EXPECT_TRUE(update(-0.0));
      EXPECT_TRUE(update(kInf));
      EXPECT_EQ(mask.unmasked().size(), static_cast<std::size_t>(count));
    }
  }
}

// Tracked signals are gathered in index order around any pattern of masked
// ones, and a root finder of another size is refused, not overrun.
TEST(ZeroCrossingMask, GathersTheUnmaskedSignalsInOrder) {
  const std::vector<double> baseline = {0.0, 1.0, 2.0, 0.0, 0.0, 5.0, kNaN, 7.0, 8.0};
  const std::vector<double> later = {10, 11, 12, 13, 14, 15, 16, 17, 18};
  sim::ZeroCrossingMask mask(static_cast<int>(baseline.size()));
  mask.Update(baseline);
  std::vector<double> tracked(5);
  mask.Gather(later, tracked);
  EXPECT_EQ(tracked, (std::vector<double>{11, 12, 15, 17, 18}));
  std::vector<double> wrong(9);
  EXPECT_THROW(mask.Gather(later, wrong), std::logic_error);
  mask.Update(std::vector<double>(9, 0.0));
  EXPECT_TRUE(mask.unmasked().empty());
}

// The root finder multiplies two values to see a sign change: values whose
// products would underflow reach it at the least safe magnitude, signed.
TEST(ZeroCrossingMask, GivesTheRootFinderNoValueWhoseProductsUnderflow) {
  const double least = 0x1p-500;
  const std::vector<double> signals = {3.5e-163, -1e-300, 4.9e-324, -0.0, least, -2e-154, kNaN, 1.0};
  sim::ZeroCrossingMask mask(static_cast<int>(signals.size()));
  std::vector<double> tracked(signals.size());
  mask.Gather(signals, tracked);
  const std::vector<double> seen = {least, -least, least, -0.0, least, -least, kNaN, 1.0};
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(tracked[i]), std::bit_cast<std::uint64_t>(seen[i])) << i;
  }
  EXPECT_GE(least * least, std::numeric_limits<double>::min());
  // One such value among ordinary ones, wherever it stands (an odd count: the last stands alone).
  for (std::size_t at = 0; at < 9; ++at) {
    std::vector<double> one(9, 2.0);
    one[at] = -1e-300;
    std::vector<double> out(9);
    sim::ZeroCrossingMask(9).Gather(one, out);
    std::vector<double> expected(9, 2.0);
    expected[at] = -least;
    EXPECT_EQ(out, expected) << at;
  }
}

TEST(ZeroCrossingMask, ASignalLeavesZeroWhenItIsNeitherZeroNorNaN) {
  sim::ZeroCrossingMask mask(4);
  mask.Update(std::vector<double>{0.0, 1.0, kNaN, -0.0});
  struct Case {
    std::vector<double> signals;
    int first;
  };
  const Case cases[] = {
      {{0.0, 1.0, kNaN, -0.0}, -1},    // the zeros stay
      {{-0.0, -5.0, -kNaN, 0.0}, -1},  // the unmasked signal crossed: the root finder's to see
      {{kTiny, 1.0, kNaN, 0.0}, 0},    // the smallest departure there is
      {{0.0, 1.0, 2.0, 0.0}, 2},       // a NaN that became a number
      {{0.0, 1.0, kNaN, -kInf}, 3},
      {{0.0, 1.0, 3.0, -1.0}, 2},      // the first in index order
      {{0.0, 1.0, kNaN, -0.0}, -1},    // back at zero: nothing latches
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.signals));
    EXPECT_EQ(mask.FirstLeftZero(c.signals), c.first);
  }
}

TEST(ZeroCrossingMask, SeesComparesBitsAndTheUpdateReportsOnlyChanges) {
  sim::ZeroCrossingMask mask(2);
  EXPECT_FALSE(mask.Update(std::vector<double>{1.0, 2.0})) << "nothing was masked and nothing is";
  EXPECT_TRUE(mask.Update(std::vector<double>{0.0, 2.0}));
  EXPECT_FALSE(mask.Update(std::vector<double>{kNaN, -2.0})) << "another value, the same set";
  EXPECT_TRUE(mask.Sees(std::vector<double>{0.0, 0.0}, std::vector<double>{1.0, 0.0}));
  EXPECT_FALSE(mask.Sees(std::vector<double>{0.0, 0.0}, std::vector<double>{1.0, -0.0})) << "the sign of zero";
  EXPECT_FALSE(mask.Sees(std::vector<double>{0.0, 0.0}, std::vector<double>{0.0, 0.0})) << "masked is 1";
  EXPECT_TRUE(mask.Sees(std::vector<double>{3.0, kNaN}, std::vector<double>{1.0, kNaN}));
  EXPECT_FALSE(mask.Sees(std::vector<double>{3.0}, std::vector<double>{1.0, 0.0}));
  EXPECT_TRUE(mask.Update(std::vector<double>{1.0, 2.0}));
  EXPECT_FALSE(mask.any());
}

// More signals than one word of the mask holds, with the boundaries of the words masked.
TEST(ZeroCrossingMask, ManySignalsKeepTheirIndices) {
  const int count = 130;
  std::vector<double> baseline(count, 1.0);
  const std::vector<int> zeros = {0, 3, 4, 63, 64, 65, 127, 128, 129};
  for (int i : zeros) baseline[static_cast<std::size_t>(i)] = i % 2 == 0 ? 0.0 : kNaN;
  sim::ZeroCrossingMask mask(count);
  EXPECT_TRUE(mask.Update(baseline));
  const std::vector<double> seen = Seen(mask, std::vector<double>(count, 0.5));
  for (int i = 0; i < count; ++i) {
    const bool masked = std::find(zeros.begin(), zeros.end(), i) != zeros.end();
    EXPECT_EQ(seen[static_cast<std::size_t>(i)], masked ? 1.0 : 0.5) << "signal " << i;
  }
  for (int i : zeros) {
    std::vector<double> signals = baseline;
    signals[static_cast<std::size_t>(i)] = -2.0;
    EXPECT_EQ(mask.FirstLeftZero(signals), i);
  }
  baseline[128] = 1.0;
  EXPECT_TRUE(mask.Update(baseline)) << "a change in the last word";
}

// A signal that is zero up to `departure` and nonzero after it, with the
// calls counted; a search that would never end fails instead.
struct Departure {
  double departure;
  int calls = 0;
  bool operator()(double t) {
    if (++calls > 10000) throw std::runtime_error("the search does not end");
    return t > departure;
  }
};

TEST(LocateDeparture, FindsTheFirstTimeOffZeroWithinTheResolution) {
  struct Case {
    const char* name;
    double lo, hi, resolution, departure;
  };
  const Case cases[] = {
      {"right after the start", 0.0, 1.0, 1e-9, 2e-10},
      {"within a widened bracket", 0.0, 1.0, 1e-9, 3.3e-6},
      {"in the middle", 0.0, 1.0, 1e-9, 0.5},
      {"just before the end", 0.0, 1.0, 1e-9, 1.0 - 1e-12},
      {"late in a run", 1000.0, 1000.5, 1e-10, 1000.123456789},
      {"a resolution below the spacing of doubles", 1.0, 1.0 + 1e-12, 1e-20, 1.0 + 3e-13},
      // A step among subnormal times, whose resolution rounds to 0: once a bracket that never widened.
      {"a resolution of 0 among subnormal times", 0.0, 1e-310, 0.0, 3e-311},
      {"a resolution of 0 right at the start", 0.0, 1e-310, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Departure leftZero{c.departure};
    const double t = sim::LocateDeparture(c.lo, c.hi, c.resolution, std::ref(leftZero));
    EXPECT_GT(t, c.departure) << "the signal has left zero at the returned time";
    EXPECT_LE(t, std::max(c.departure + c.resolution, std::nextafter(c.departure, c.hi)));
    EXPECT_LE(t, c.hi);
    EXPECT_LT(leftZero.calls, 200) << "a search, not a scan";
  }
}

TEST(LocateDeparture, ADepartureRightAtTheStartCostsOneProbe) {
  Departure leftZero{0.0};
  const double t = sim::LocateDeparture(0.0, 1.0, 1e-9, std::ref(leftZero));
  EXPECT_EQ(t, 1e-9);
  EXPECT_EQ(leftZero.calls, 1);
}

// A signal off zero on (0.1, 0.2), back at zero, and off zero again from
// 0.9: the probes widening from the start land in the first excursion (one
// at 0.153), and the search then stays inside it.
TEST(LocateDeparture, AnExcursionThatReturnsToZeroIsFoundWhenAProbeLandsInIt) {
  const auto leftZero = [](double t) { return (t > 0.1 && t < 0.2) || t > 0.9; };
  const double t = sim::LocateDeparture(0.0, 1.0, 1e-9, leftZero);
  EXPECT_GT(t, 0.1);
  EXPECT_LE(t, 0.1 + 1e-9);
}

// The engine watches the masked signals itself: one that leaves an exact
// zero ends a major step there, as a located crossing does.
class EngineDeparture : public ::testing::Test {
 protected:
  // x' = 1 from x(0) = 0 over 1 s, with the given signal of x.
  static engine_testing::RunResult Run(double (*signal)(double x), sim::SolverKind kind = sim::SolverKind::kOde45) {
    CountingBlock::Reset({0.0}, 1);
    CountingBlock::derivatives = [](std::span<const double>, std::span<double> dx) { dx[0] = 1.0; };
    CountingBlock::signals = [signal](std::span<const double> x, std::span<double> zc) { zc[0] = signal(x[0]); };
    engine_testing::RunResult run;
    run.statistics = sim::Simulate(CountingBlock::Setup(), engine_testing::Options(1.0, kind), run.log);
    return run;
  }
  // The first row whose output (the signal) is not zero; null if none.
  static const engine_testing::Row* FirstOffZero(const engine_testing::Rows& log) {
    for (const engine_testing::Row& row : log.rows) {
      if (row.outputs[0] > 0.0 || row.outputs[0] < 0.0) return &row;
    }
    return nullptr;
  }
};

TEST_F(EngineDeparture, ASignalLeavingZeroEndsTheStepWhereItLeaves) {
  for (sim::SolverKind kind : {sim::SolverKind::kOde45, sim::SolverKind::kBdf, sim::SolverKind::kOde4}) {
    SCOPED_TRACE(static_cast<int>(kind));
    const auto run = Run([](double x) { return x > 0.3 ? x - 0.3 : 0.0; }, kind);
    EXPECT_EQ(run.statistics.zeroCrossingEvents, 1);
    const engine_testing::Row* row = FirstOffZero(run.log);
    ASSERT_NE(row, nullptr);
    EXPECT_GT(row->t, 0.3);
    EXPECT_LT(row->t, 0.3 + 1e-12);
    EXPECT_NEAR(row->states[0], row->t, 1e-12);
  }
}

TEST_F(EngineDeparture, AZeroThatStaysOrANaNThatStaysIsNoEvent) {
  for (double (*signal)(double) : {+[](double) { return 0.0; }, +[](double) { return -0.0; },
                                   +[](double) { return kNaN; }}) {
    const auto run = Run(signal);
    EXPECT_EQ(run.statistics.zeroCrossingEvents, 0);
    EXPECT_EQ(run.log.rows.back().t, 1.0);
  }
}

TEST_F(EngineDeparture, ANaNThatBecomesANumberLeavesZero) {
  const auto run = Run([](double x) { return x > 0.6 ? -1.0 : kNaN; });
  EXPECT_EQ(run.statistics.zeroCrossingEvents, 1);
  const engine_testing::Row* row = FirstOffZero(run.log);
  ASSERT_NE(row, nullptr);
  EXPECT_GT(row->t, 0.6);
  EXPECT_LT(row->t, 0.6 + 1e-12);
}

// Unmasked, a signal that crosses zero and comes back is the root finder's:
// both crossings end a step, each where it lies. (A dip narrower than the
// step, 0.02 s here, would show the root finder no sign change at all.)
TEST_F(EngineDeparture, ACrossingThatComesBackIsLocatedBothWays) {
  const auto run = Run([](double x) { return (x - 0.4) * (x - 0.45); });
  EXPECT_EQ(run.statistics.zeroCrossingEvents, 2);
  std::vector<double> crossings;
  for (std::size_t r = 1; r < run.log.rows.size(); ++r) {
    const double before = run.log.rows[r - 1].outputs[0], after = run.log.rows[r].outputs[0];
    if ((before > 0.0) != (after > 0.0)) crossings.push_back(run.log.rows[r].t);
  }
  ASSERT_EQ(crossings.size(), 2u);
  EXPECT_NEAR(crossings[0], 0.4, 1e-6);
  EXPECT_NEAR(crossings[1], 0.45, 1e-6);
}

}  // namespace
