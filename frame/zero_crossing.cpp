// Zero-crossing detector with per-trigger remembered sign state.
#include "frame/zero_crossing.h"

namespace {

// Both comparisons are false for NaN, so it falls through to zero and the detector never has to
// handle an unordered value.
ZeroCrossState SignOf(real_T value) {
  if (value < 0.0) return ZcStateNegative;
  if (value > 0.0) return ZcStatePositive;
  return ZcStateZero;  // zero, negative zero and NaN
}

}  // namespace

int32_T DetectZeroCrossing(int32_T direction, ZeroCrossState* state, real_T value) {
  const ZeroCrossState sign = SignOf(value);
  ZeroCrossState previous = *state;

  if (previous == ZcStateUninitialized) {
    *state = sign;
    return ZcEventNone;
  }
  // The two after-crossing states never equal a sign, so a signal that stays at zero passes this
  // test and is settled below.
  if (previous == sign) return ZcEventNone;

  // A crossing reported on reaching zero is not reported again on leaving it.
  int32_T suppressed = ZcEventNone;
  if (previous == ZcStateZeroAfterRise || previous == ZcStateZeroAfterFall) {
    if (sign == ZcStateZero) {
      *state = ZcStateZero;
      return ZcEventNone;
    }
    // With ZcDirEither, -1, 0, 2 reports rising at 0 and nothing at 2, while -1, 0, -1 reports
    // rising and then falling, because only the same event is suppressed.
    suppressed = previous == ZcStateZeroAfterRise ? ZcEventRising : ZcEventFalling;
    previous = ZcStateZero;
  }

  int32_T event = ZcEventNone;
  if (previous == ZcStatePositive) {
    if (direction != ZcDirRising) event = ZcEventFalling;
  } else if (previous == ZcStateZero) {
    if (sign == ZcStatePositive && direction != ZcDirFalling) event = ZcEventRising;
    if (sign == ZcStateNegative && direction != ZcDirRising) event = ZcEventFalling;
  } else if (direction != ZcDirFalling) {
    // Here the previous sign is negative and the new one differs, so the signal has risen to zero
    // or above.
    event = ZcEventRising;
  }
  if (event == suppressed) event = ZcEventNone;

  if (sign == ZcStateZero) {
    *state = event == ZcEventRising ? ZcStateZeroAfterRise
             : event == ZcEventFalling ? ZcStateZeroAfterFall
                                       : ZcStateZero;
  } else {
    *state = sign;
  }
  return event;
}
