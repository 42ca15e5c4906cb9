// The array library: N-dimensional arrays of every numeric class, logical and char,
// real or complex, empty ones included.
#include "frame/mx_array.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

struct mxArray {
  mxClassID classID = mxUNKNOWN_CLASS;
  std::vector<int> dims;
  std::size_t count = 0;  // number of elements
  void* real = nullptr;
  void* imag = nullptr;   // null for a real array
};

namespace {

std::size_t ElementSize(mxClassID classID) {
  switch (classID) {
    case mxLOGICAL_CLASS:
    case mxINT8_CLASS:
    case mxUINT8_CLASS:
      return 1;
    case mxCHAR_CLASS:
    case mxINT16_CLASS:
    case mxUINT16_CLASS:
      return 2;
    case mxSINGLE_CLASS:
    case mxINT32_CLASS:
    case mxUINT32_CLASS:
      return 4;
    case mxDOUBLE_CLASS:
    case mxINT64_CLASS:
    case mxUINT64_CLASS:
      return 8;
    default:
      return 0;
  }
}

bool IsNumericClass(mxClassID classID) { return classID >= mxDOUBLE_CLASS && classID <= mxUINT64_CLASS; }

// Trailing singleton dimensions beyond the second are dropped, as a matrix
// library does; fewer than two dimensions are padded to two.
std::vector<int> NormalisedDims(int ndim, const int* dims) {
  std::vector<int> result(dims, dims + ndim);
  while (result.size() > 2 && result.back() == 1) result.pop_back();
  while (result.size() < 2) result.push_back(ndim == 0 ? 0 : 1);
  return result;
}

// The extents are valid, every product of them, the element count and the
// column count mxGetN forms, fits the library's index type (int, as the
// extents are), and the elements' bytes fit a size_t. Zero extents count as
// one for the products, so that an empty array cannot hide a column count
// that wraps; the bytes are those of the elements there are (none for an
// empty array, which matters where a size_t has 32 bits).
bool ExtentsFit(int ndim, const int* dims, std::size_t elementSize) {
  constexpr auto kMaxIndex = static_cast<std::size_t>(std::numeric_limits<int>::max());
  std::size_t product = 1;
  std::size_t count = 1;  // at most product: no wrap
  for (int i = 0; i < ndim; ++i) {
    if (dims[i] < 0) return false;
    const auto extent = static_cast<std::size_t>(std::max(dims[i], 1));
    if (product > kMaxIndex / extent) return false;
    product *= extent;
    count *= static_cast<std::size_t>(dims[i]);
  }
  return count <= std::numeric_limits<std::size_t>::max() / elementSize;
}

mxArray* Create(int ndim, const int* dims, mxClassID classID, mxComplexity complexity) {
  const std::size_t elementSize = ElementSize(classID);
  if (elementSize == 0 || ndim < 0 || (ndim > 0 && dims == nullptr)) return nullptr;
  if (complexity == mxCOMPLEX && !IsNumericClass(classID)) return nullptr;
  if (!ExtentsFit(ndim, dims, elementSize)) return nullptr;
  std::size_t count = ndim == 0 ? 0 : 1;
  for (int i = 0; i < ndim; ++i) count *= static_cast<std::size_t>(dims[i]);

  auto* array = new (std::nothrow) mxArray;
  if (array == nullptr) return nullptr;
  try {
    array->dims = NormalisedDims(ndim, dims);
  } catch (const std::bad_alloc&) {
    delete array;
    return nullptr;
  }
  array->classID = classID;
  array->count = count;
  if (count > 0) {
    array->real = std::calloc(count, elementSize);
    if (complexity == mxCOMPLEX) array->imag = std::calloc(count, elementSize);
    if (array->real == nullptr || (complexity == mxCOMPLEX && array->imag == nullptr)) {
      mxDestroyArray(array);
      return nullptr;
    }
  } else if (complexity == mxCOMPLEX) {
    // An empty complex array still answers "complex"; a one-byte marker keeps imag non-null.
    array->imag = std::calloc(1, 1);
    if (array->imag == nullptr) {
      mxDestroyArray(array);
      return nullptr;
    }
  }
  return array;
}

}  // namespace

extern "C" {

mxArray* mxCreateNumericArray_700(int ndim, const int* dims, mxClassID classid, mxComplexity complexity) {
  return Create(ndim, dims, classid, complexity);
}

mxArray* mxCreateDoubleMatrix_700(int m, int n, mxComplexity complexity) {
  const int dims[2] = {m, n};
  return Create(2, dims, mxDOUBLE_CLASS, complexity);
}

mxArray* mxCreateDoubleScalar(double value) {
  mxArray* array = mxCreateDoubleMatrix_700(1, 1, mxREAL);
  if (array != nullptr) *static_cast<double*>(array->real) = value;
  return array;
}

mxArray* mxCreateLogicalScalar(bool value) {
  const int dims[2] = {1, 1};
  mxArray* array = Create(2, dims, mxLOGICAL_CLASS, mxREAL);
  if (array != nullptr) *static_cast<std::uint8_t*>(array->real) = value ? 1 : 0;
  return array;
}

mxArray* mxCreateString(const char* text) {
  if (text == nullptr) return nullptr;
  const std::size_t length = std::strlen(text);
  if (length > static_cast<std::size_t>(std::numeric_limits<int>::max())) return nullptr;
  const int dims[2] = {length == 0 ? 0 : 1, static_cast<int>(length)};
  mxArray* array = Create(2, dims, mxCHAR_CLASS, mxREAL);
  if (array == nullptr) return nullptr;
  auto* chars = static_cast<std::uint16_t*>(array->real);
  for (std::size_t i = 0; i < length; ++i) chars[i] = static_cast<unsigned char>(text[i]);
  return array;
}

void mxDestroyArray(mxArray* array) {
  if (array == nullptr) return;
  std::free(array->real);
  std::free(array->imag);
  delete array;
}

bool mxIsComplex(const mxArray* array) { return array->imag != nullptr; }
bool mxIsDouble(const mxArray* array) { return array->classID == mxDOUBLE_CLASS; }
bool mxIsNumeric(const mxArray* array) { return IsNumericClass(array->classID); }
int mxGetNumberOfDimensions_700(const mxArray* array) { return static_cast<int>(array->dims.size()); }
const int* mxGetDimensions_700(const mxArray* array) { return array->dims.data(); }
void* mxGetData(const mxArray* array) { return array->real; }

mxClassID mxGetClassID(const mxArray* array) { return array->classID; }
std::size_t mxGetM(const mxArray* array) { return static_cast<std::size_t>(array->dims[0]); }

std::size_t mxGetN(const mxArray* array) {
  std::size_t columns = 1;
  for (std::size_t i = 1; i < array->dims.size(); ++i) columns *= static_cast<std::size_t>(array->dims[i]);
  return columns;
}

std::size_t mxGetNumberOfElements(const mxArray* array) { return array->count; }
std::size_t mxGetElementSize(const mxArray* array) { return ElementSize(array->classID); }

double* mxGetPr(const mxArray* array) {
  return array->classID == mxDOUBLE_CLASS ? static_cast<double*>(array->real) : nullptr;
}

void* mxGetImagData(const mxArray* array) { return array->count > 0 ? array->imag : nullptr; }

void* mxCalloc(std::size_t count, std::size_t size) { return std::calloc(count, size); }
void mxFree(void* pointer) { std::free(pointer); }

}  // extern "C"
