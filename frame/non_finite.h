// Library-wide IEEE infinities and NaNs, built from fixed bit patterns, and tests for them.
#pragma once

#include "frame/host_types.h"

extern real_T RealInf;
extern real_T RealMinusInf;
extern real_T RealNaN;
extern real32_T SingleInf;
extern real32_T SingleMinusInf;
extern real32_T SingleNaN;

// Fills the six values; `realSize` is the size in bytes of the model's real type
// (4 makes the Real values single-precision patterns).
void InitNonFinite(int32_T realSize);

bool IsRealInf(real_T x);
bool IsRealNaN(real_T x);
bool IsSingleInf(real32_T x);
bool IsSingleNaN(real32_T x);
