// The array functions that block modules and the host call but Octave's array
// library lacks: the int-sized dimension functions, over Octave's 64-bit ones.
//
// Built as libmx.so with the soname of the project's own array library and
// loaded with the gateways before any module, so that a module's dependency on
// libmx.so is this library and every other array function it calls is
// Octave's. The project's full array library must never join it in the
// process: an array of one library read by the other is garbage.
#include <mex.h>

#include <climits>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "frame/export.h"

namespace {

// Octave's extents are 64-bit; an extent beyond int's range reads as INT_MAX,
// which no block accepts as a size.
int ToInt(mwSize extent) { return extent > INT_MAX ? INT_MAX : static_cast<int>(extent); }

bool ToExtents(int ndim, const int* dims, std::vector<mwSize>& extents) {
  if (ndim < 0 || (ndim > 0 && dims == nullptr)) return false;
  for (int i = 0; i < ndim; ++i) {
    if (dims[i] < 0) return false;
    extents.push_back(dims[i]);
  }
  return true;
}

// The int copy of each array's dimensions, kept at a fixed place so that the
// pointer mxGetDimensions_700 returns stays valid while the array lives, as the
// callers expect of it. Keyed by the array's address: an entry is rewritten
// when the address serves a new array, so the table holds one entry per
// address ever asked about, never more.
std::mutex g_dimensionsMutex;
std::unordered_map<const mxArray*, std::vector<int>> g_dimensions;

}  // namespace

extern "C" {

PLANT_EXPORT mxArray* mxCreateNumericArray_700(int ndim, const int* dims, mxClassID classid,
                                               mxComplexity complexity) {
  std::vector<mwSize> extents;
  if (!ToExtents(ndim, dims, extents)) return nullptr;
  return mxCreateNumericArray(static_cast<mwSize>(extents.size()), extents.data(), classid, complexity);
}

PLANT_EXPORT mxArray* mxCreateDoubleMatrix_700(int m, int n, mxComplexity complexity) {
  if (m < 0 || n < 0) return nullptr;
  return mxCreateDoubleMatrix(m, n, complexity);
}

PLANT_EXPORT int mxGetNumberOfDimensions_700(const mxArray* array) {
  return ToInt(mxGetNumberOfDimensions(array));
}

PLANT_EXPORT const int* mxGetDimensions_700(const mxArray* array) {
  const mwSize count = mxGetNumberOfDimensions(array);
  const mwSize* extents = mxGetDimensions(array);
  const std::lock_guard<std::mutex> lock(g_dimensionsMutex);
  std::vector<int>& copy = g_dimensions[array];
  copy.resize(static_cast<std::size_t>(count));
  for (mwSize i = 0; i < count; ++i) copy[static_cast<std::size_t>(i)] = ToInt(extents[i]);
  return copy.data();
}

}  // extern "C"
