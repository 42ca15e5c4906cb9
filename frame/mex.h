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

// Report an error or a warning to the host. Unlike an interpreter's version,
// mexErrMsgTxt returns: the caller returns right after it.
MEX_API void mexErrMsgTxt(const char* message);
MEX_API void mexWarnMsgTxt(const char* message);

// The module's export; see frame/sfunction_glue.cpp for the calling convention.
PLANT_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

}  // extern "C"
