// The array library's C interface: parameter arrays as the blocks and the host see them.
//
// Implemented by host/mx_array.cpp as a shared library that block modules link
// against. Everything outside that file treats `mxArray` as opaque, so the
// library can be swapped for another host's implementation of the same functions.
#pragma once

#include <cstddef>

#include "frame/export.h"

#if defined(MX_LIBRARY_BUILD)
#define MX_API PLANT_EXPORT
#else
#define MX_API PLANT_IMPORT
#endif

extern "C" {

struct mxArray;

typedef enum {
  mxUNKNOWN_CLASS = 0,
  mxCELL_CLASS,
  mxSTRUCT_CLASS,
  mxLOGICAL_CLASS,
  mxCHAR_CLASS,
  mxVOID_CLASS,
  mxDOUBLE_CLASS,
  mxSINGLE_CLASS,
  mxINT8_CLASS,
  mxUINT8_CLASS,
  mxINT16_CLASS,
  mxUINT16_CLASS,
  mxINT32_CLASS,
  mxUINT32_CLASS,
  mxINT64_CLASS,
  mxUINT64_CLASS,
} mxClassID;

typedef enum { mxREAL = 0, mxCOMPLEX = 1 } mxComplexity;

// Creation and destruction (host side). Creation returns null when memory runs out
// or the arguments are invalid (negative extents, a class without numeric data).
MX_API mxArray* mxCreateNumericArray_700(int ndim, const int* dims, mxClassID classid, mxComplexity complexity);
MX_API mxArray* mxCreateDoubleMatrix_700(int m, int n, mxComplexity complexity);
MX_API mxArray* mxCreateDoubleScalar(double value);
MX_API mxArray* mxCreateLogicalScalar(bool value);
MX_API mxArray* mxCreateString(const char* text);
MX_API void mxDestroyArray(mxArray* array);

// Queries used by the blocks' parameter checks and reads.
MX_API bool mxIsComplex(const mxArray* array);
MX_API bool mxIsDouble(const mxArray* array);
MX_API bool mxIsNumeric(const mxArray* array);
MX_API int mxGetNumberOfDimensions_700(const mxArray* array);
MX_API const int* mxGetDimensions_700(const mxArray* array);
MX_API void* mxGetData(const mxArray* array);

// Further queries for the host and its glue.
MX_API mxClassID mxGetClassID(const mxArray* array);
MX_API std::size_t mxGetM(const mxArray* array);
MX_API std::size_t mxGetN(const mxArray* array);
MX_API std::size_t mxGetNumberOfElements(const mxArray* array);
MX_API std::size_t mxGetElementSize(const mxArray* array);
MX_API double* mxGetPr(const mxArray* array);
MX_API void* mxGetImagData(const mxArray* array);

// Zero-filled memory of the array library; null when memory runs out.
MX_API void* mxCalloc(std::size_t count, std::size_t size);
MX_API void mxFree(void* pointer);

}  // extern "C"
