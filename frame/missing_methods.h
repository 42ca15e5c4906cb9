// The answers of the optional methods a block leaves out, for modules and linked blocks alike.
//
// A block need not implement mdlZeroCrossings or mdlGetTimeOfNextVarHit; a call
// of one it lacks sets an error status instead of jumping through a null
// pointer. The module's glue and the host's constructor for a linked block both
// install these, so a block answers the same however it reached the host.
#pragma once

#include "frame/simstruc.h"

namespace missing_methods {

inline void ZeroCrossings(SimStruct* S) { ssSetErrorStatus(S, "the block does not implement mdlZeroCrossings"); }

inline void TimeOfNextVarHit(SimStruct* S) {
  ssSetErrorStatus(S, "the block does not implement mdlGetTimeOfNextVarHit");
}

}  // namespace missing_methods

// Puts the stand-ins above in every optional slot `methods` leaves empty.
inline void InstallMissingMethods(SFunctionMethods& methods) {
  if (methods.mdlZeroCrossings == nullptr) methods.mdlZeroCrossings = missing_methods::ZeroCrossings;
  if (methods.mdlGetTimeOfNextVarHit == nullptr) methods.mdlGetTimeOfNextVarHit = missing_methods::TimeOfNextVarHit;
}
