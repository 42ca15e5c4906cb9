// The MEX library's message functions and the one entry point every block module exports.
#pragma once

#include "frame/export.h"
#include "frame/mx_array.h"

#if defined(MEX_LIBRARY_BUILD)
#define MEX_API PLANT_EXPORT
#else
#define MEX_API PLANT_IMPORT
#endif

extern "C" {

// Report an error or a warning to the host.
//
// What may differ between hosts (this project's stand-in; an interpreter such
// as GNU Octave, whose own mx and mex functions the modules use inside it):
// - mexErrMsgTxt: ours records the message and returns; an interpreter's
//   raises an error and never returns, unwinding the caller's C++ frames. So
//   a caller calls it last and returns right after it, holds nothing that
//   code after it would release, and never calls it from a destructor or a
//   noexcept function. The glue calls it only in mexFunction, on its way out;
//   the blocks report through ssSetErrorStatus, which every host reads alike.
// - The text: an interpreter may prefix the calling function's name.
// - mexWarnMsgTxt: ours keeps the warning for the host; an interpreter shows it at once.
// - Array lifetime: an interpreter frees the arrays and mxCalloc memory made
//   during one of its calls when the call returns, unless they are made
//   persistent. A module keeps no array of its own and reads its parameters
//   from the host at each use; memory a module keeps across host calls comes
//   from the C++ runtime, not mxCalloc.
// - Failures of creation: ours returns null when memory runs out; an
//   interpreter's raises an error.
// - mxGetDimensions_700: an interpreter keeps 64-bit extents; the int copy it
//   returns is valid while the array lives, but is not the array's storage.
MEX_API void mexErrMsgTxt(const char* message);
MEX_API void mexWarnMsgTxt(const char* message);

// The module's export; see frame/sfunction_glue.cpp for the calling convention.
PLANT_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

}  // extern "C"
