// Zero-crossing detector: reports a trigger signal crossing zero since the previous call.
#pragma once

#include "frame/host_types.h"

using ZeroCrossState = int32_T;

enum : ZeroCrossState {
  ZcStateNegative = -1,
  ZcStateZero = 0,
  ZcStatePositive = 1,
  ZcStateZeroAfterRise = 100,
  ZcStateZeroAfterFall = 101,
  ZcStateUninitialized = 2147483647,
};

enum : int32_T { ZcDirFalling = -1, ZcDirEither = 0, ZcDirRising = 1 };
enum : int32_T { ZcEventFalling = -1, ZcEventNone = 0, ZcEventRising = 1 };

// Returns ZcEventRising, ZcEventFalling or ZcEventNone and rewrites `*state`.
// A crossing that passes through exactly zero is reported once, when the
// signal reaches zero. NaN and -0.0 count as zero.
int32_T DetectZeroCrossing(int32_T direction, ZeroCrossState* state, real_T value);
