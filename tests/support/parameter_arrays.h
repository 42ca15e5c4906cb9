// Parameter arrays for tests: valid scalars and every kind of malformed array.
#pragma once

#include <initializer_list>
#include <vector>

#include "host/mx_handle.h"

namespace testing_support {

// Builds mxArray parameters for tests, each wrapped in a host::MxHandle at creation: real double
// scalars, singly or one per listed value in order, and numeric arrays of a chosen class, shape
// and complexity.
inline host::MxHandle Scalar(double value) { return host::MxHandle(mxCreateDoubleScalar(value)); }

// The length of dims is the number of dimensions; elements start at zero.
inline host::MxHandle Array(mxClassID classID, std::initializer_list<int> dims, mxComplexity complexity = mxREAL) {
  const std::vector<int> extents(dims);
  return host::MxHandle(
      mxCreateNumericArray_700(static_cast<int>(extents.size()), extents.data(), classID, complexity));
}

inline std::vector<host::MxHandle> Scalars(std::initializer_list<double> values) {
  std::vector<host::MxHandle> result;
  for (double value : values) result.push_back(Scalar(value));
  return result;
}

}  // namespace testing_support
