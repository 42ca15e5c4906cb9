// Jump check of a signal that feeds the derivatives but changes only in steps.
#pragma once

#include <cstring>

#include "frame/simstruc.h"

// Compares the remembered bytes with the signal's; on any difference (so -0.0
// against +0.0 too, but not a NaN that kept its bits) remembers the new bytes
// and asks the solver to reset before it goes on.
inline void RememberSignal(SimStruct* S, real_T* remembered, const real_T& signal) {
  if (std::memcmp(remembered, &signal, sizeof(real_T)) != 0) {
    std::memcpy(remembered, &signal, sizeof(real_T));
    ssSetSolverNeedsReset(S);
  }
}
