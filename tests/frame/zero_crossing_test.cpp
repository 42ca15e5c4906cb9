// Every transition of the zero-crossing detector, for each direction filter.
#include "frame/zero_crossing.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

// Drives DetectZeroCrossing through a full table of prior states and new signs, then through walks
// of successive values. The detector returns the event, 1 for rising, -1 for falling and 0 for
// none, and overwrites the state it is given. That state carries the history, so a caller has to
// keep it from one sample to the next.
struct Cell {
  int32_t event;
  ZeroCrossState after;
};

// 100 and 101 both mean that the value is at zero after a reported crossing: 100 from below, 101
// from above. A plain 0 has no such crossing to remember.
constexpr ZeroCrossState kBefore[6] = {ZcStateUninitialized, -1, 0, 1, 100, 101};
constexpr double kValueWithSign[3] = {-2.5, 0.0, 3.0};  // signs -1, 0, 1

// Rows follow kBefore, columns the sign of the new value (-1, 0, 1).
void ExpectTable(int32_t direction, const Cell (&table)[6][3]) {
  for (int row = 0; row < 6; ++row) {
    for (int column = 0; column < 3; ++column) {
      // The detector overwrites the state, so each cell starts again from its row's value.
      ZeroCrossState state = kBefore[row];
      const int32_t event = DetectZeroCrossing(direction, &state, kValueWithSign[column]);
      EXPECT_EQ(event, table[row][column].event)
          << "direction " << direction << ", before " << kBefore[row] << ", sign " << column - 1;
      EXPECT_EQ(state, table[row][column].after)
          << "direction " << direction << ", before " << kBefore[row] << ", sign " << column - 1;
    }
  }
}

TEST(ZeroCrossing, EitherDirection) {
  // Reading the second row: from -1, a zero reports 1 and leaves 100. In the row for 100, a
  // positive value then reports 0 and leaves 1, so the same rise is not counted twice.
  const Cell table[6][3] = {
      {{0, -1}, {0, 0}, {0, 1}},     {{0, -1}, {1, 100}, {1, 1}}, {{-1, -1}, {0, 0}, {1, 1}},
      {{-1, -1}, {-1, 101}, {0, 1}}, {{-1, -1}, {0, 0}, {0, 1}},  {{0, -1}, {0, 0}, {1, 1}},
  };
  ExpectTable(ZcDirEither, table);
  ExpectTable(7, table);  // any value other than +-1 reports both directions
}

TEST(ZeroCrossing, RisingOnly) {
  // A fall to zero is not reported here and leaves 0 instead of 101. From 0 a positive value
  // counts as a rise, so 3.0, 0.0, 3.0 reports 1 at the last value.
  const Cell table[6][3] = {
      {{0, -1}, {0, 0}, {0, 1}}, {{0, -1}, {1, 100}, {1, 1}}, {{0, -1}, {0, 0}, {1, 1}},
      {{0, -1}, {0, 0}, {0, 1}}, {{0, -1}, {0, 0}, {0, 1}},   {{0, -1}, {0, 0}, {1, 1}},
  };
  ExpectTable(ZcDirRising, table);
}

TEST(ZeroCrossing, FallingOnly) {
  // The counterpart of the rising table: reaching zero from below leaves 0 without an event, and a
  // negative value after that reports -1.
  const Cell table[6][3] = {
      {{0, -1}, {0, 0}, {0, 1}},     {{0, -1}, {0, 0}, {0, 1}}, {{-1, -1}, {0, 0}, {0, 1}},
      {{-1, -1}, {-1, 101}, {0, 1}}, {{-1, -1}, {0, 0}, {0, 1}}, {{0, -1}, {0, 0}, {0, 1}},
  };
  ExpectTable(ZcDirFalling, table);
}

// Walks of successive values: what a trigger reports over time.
TEST(ZeroCrossing, SequencesReportEachCrossingOnce) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Walk {
    int32_t direction;
    std::vector<double> values;
    std::vector<int32_t> events;
    ZeroCrossState finalState;
  };
  // The second walk traced: -1.0 leaves -1, the first zero reports 1 and leaves 100, the second
  // reports 0 and leaves 0, and 1.0 then reports 1 again.
  const std::vector<Walk> walks = {
      {ZcDirEither, {-1.0, 0.0, 1.0}, {0, 1, 0}, 1},          // reported on reaching zero only
      {ZcDirEither, {-1.0, 0.0, 0.0, 1.0}, {0, 1, 0, 1}, 1},  // a second zero sample clears the memory
      {ZcDirEither, {1.0, 0.0, -1.0}, {0, -1, 0}, -1},
      {ZcDirEither, {-1.0, 0.0, -1.0}, {0, 1, -1}, -1},  // touched zero and went back
      {ZcDirEither, {-1.0, 1.0, -1.0}, {0, 1, -1}, -1},
      {ZcDirEither, {1.0, nan}, {0, -1}, 101},  // NaN counts as zero
      {ZcDirEither, {1.0, -0.0}, {0, -1}, 101},
      {ZcDirEither, {0.0, 0.0, 0.0}, {0, 0, 0}, 0},
      {ZcDirRising, {1.0, 0.0, -1.0}, {0, 0, 0}, -1},
      {ZcDirRising, {-1.0, 0.0, 1.0}, {0, 1, 0}, 1},
  };
  for (const Walk& walk : walks) {
    // Each walk starts uninitialized, so its first value only sets the state, and its first event
    // is 0.
    ZeroCrossState state = ZcStateUninitialized;
    std::vector<int32_t> events;
    for (double value : walk.values) events.push_back(DetectZeroCrossing(walk.direction, &state, value));
    EXPECT_EQ(events, walk.events) << "walk starting at " << walk.values.front();
    EXPECT_EQ(state, walk.finalState) << "walk starting at " << walk.values.front();
  }
}

}  // namespace
