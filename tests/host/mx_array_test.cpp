// The array library: classes, complexity and dimensions as the parameter checks see them.
#include "frame/mx_array.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "host/mx_handle.h"
#include "tests/support/parameter_arrays.h"

namespace {

using testing_support::Array;

// Each shape is built, then its dimensions, element count and data pointer are read back. Trailing
// extents of 1 go only down to two dimensions, so {2, 3, 1, 1} comes back as {2, 3} while {1, 1}
// stays whole.
TEST(MxArray, DimensionsAreKeptWithTrailingSingletonsDropped) {
  struct Case {
    std::vector<int> dims;
    std::vector<int> expected;
    std::size_t elements;
  };
  // A single extent is padded to a column, {4} to {4, 1}, and no extents at all give an empty 0 by
  // 0 array, not a scalar. An inner 1 before a larger extent is kept, as in {1, 1, 2}.
  const Case cases[] = {
      {{1, 1}, {1, 1}, 1}, {{2, 3}, {2, 3}, 6},       {{1, 1, 2}, {1, 1, 2}, 2}, {{2, 3, 1, 1}, {2, 3}, 6},
      {{0, 0}, {0, 0}, 0}, {{4}, {4, 1}, 4},          {{}, {0, 0}, 0},           {{3, 0, 2}, {3, 0, 2}, 0},
  };
  for (const Case& c : cases) {
    host::MxHandle array(mxCreateNumericArray_700(static_cast<int>(c.dims.size()), c.dims.data(), mxDOUBLE_CLASS, mxREAL));
    ASSERT_TRUE(array);
    const int ndim = mxGetNumberOfDimensions_700(array.get());
    EXPECT_EQ(std::vector<int>(mxGetDimensions_700(array.get()), mxGetDimensions_700(array.get()) + ndim), c.expected);
    EXPECT_EQ(mxGetNumberOfElements(array.get()), c.elements);
    // The data pointer is null exactly when there are no elements, so code that reads data has to
    // rule out an empty array first.
    EXPECT_EQ(mxGetData(array.get()) == nullptr, c.elements == 0);
  }
}

TEST(MxArray, ClassesAndComplexity) {
  // The temporary handle lives until the end of the full expression, so the raw pointer from get()
  // is still valid inside the check.
  EXPECT_TRUE(mxIsDouble(Array(mxDOUBLE_CLASS, {1, 1}).get()));
  EXPECT_FALSE(mxIsDouble(Array(mxSINGLE_CLASS, {1, 1}).get()));
  EXPECT_FALSE(mxIsComplex(Array(mxDOUBLE_CLASS, {1, 1}).get()));
  EXPECT_TRUE(mxIsComplex(Array(mxINT32_CLASS, {1, 2}, mxCOMPLEX).get()));
  EXPECT_TRUE(mxIsComplex(Array(mxDOUBLE_CLASS, {0, 0}, mxCOMPLEX).get()));  // empty, still complex
  EXPECT_TRUE(mxIsNumeric(Array(mxUINT8_CLASS, {1, 1}).get()));

  host::MxHandle logical(mxCreateLogicalScalar(true));
  EXPECT_EQ(mxGetClassID(logical.get()), mxLOGICAL_CLASS);
  EXPECT_FALSE(mxIsNumeric(logical.get()));
  EXPECT_EQ(*static_cast<unsigned char*>(mxGetData(logical.get())), 1);

  host::MxHandle text(mxCreateString("ab"));
  EXPECT_EQ(mxGetClassID(text.get()), mxCHAR_CLASS);
  EXPECT_EQ(mxGetN(text.get()), 2U);
  // Characters are 16-bit units, so index 1 is the second letter; the width of 2 above counts no
  // terminator.
  EXPECT_EQ(static_cast<const unsigned short*>(mxGetData(text.get()))[1], 'b');

  host::MxHandle matrix(mxCreateDoubleMatrix_700(2, 3, mxCOMPLEX));
  EXPECT_EQ(mxGetM(matrix.get()), 2U);
  EXPECT_EQ(mxGetN(matrix.get()), 3U);
  EXPECT_NE(mxGetImagData(matrix.get()), nullptr);
  EXPECT_EQ(mxGetPr(matrix.get()), mxGetData(matrix.get()));
}

TEST(MxArray, InvalidRequestsGiveNull) {
  const int negative[2] = {-1, 1};
  EXPECT_EQ(mxCreateNumericArray_700(2, negative, mxDOUBLE_CLASS, mxREAL), nullptr);
  EXPECT_EQ(mxCreateNumericArray_700(2, negative + 1, mxCELL_CLASS, mxREAL), nullptr);
  EXPECT_EQ(mxCreateString(nullptr), nullptr);
  mxDestroyArray(nullptr);
}

// Every product of the extents must fit the library's index type (int): the
// element count, and the column count even of an empty array. A product that
// wraps would otherwise give an array whose sizes lie about its data.
TEST(MxArray, ExtentsWhoseProductDoesNotFitGiveNull) {
  constexpr int kMax = std::numeric_limits<int>::max();
  struct Case {
    std::vector<int> dims;
    bool fits;
  };
  // Zero extents do not excuse the column product: {0, 65536, 32768, 3} has no elements but 3 *
  // 2^31 columns. {0, kMax} sits exactly on the limit and passes.
  const Case cases[] = {
      {{65536, 65536, 65536, 65536}, false},  // 2^64 elements: wraps to 0 in a 64-bit size_t
      {{65536, 32768}, false},                // 2^31: one past the largest int
      {{0, 65536, 65536}, false},             // empty, but 2^32 columns
      {{0, 65536, 32768, 3}, false},
      {{1, 1, kMax, 2}, false},
      {{0, kMax}, true},
      {{0, 65536, 32767}, true},  // 2147418112 columns, below the largest int
      {{kMax, 0, 1}, true},
  };
  for (const Case& c : cases) {
    // One-byte and eight-byte elements must give the same answer, since the limit counts elements
    // and columns, not bytes.
    for (mxClassID classID : {mxLOGICAL_CLASS, mxDOUBLE_CLASS}) {
      SCOPED_TRACE(::testing::PrintToString(c.dims) + " of class " + std::to_string(classID));
      host::MxHandle array(mxCreateNumericArray_700(static_cast<int>(c.dims.size()), c.dims.data(), classID, mxREAL));
      ASSERT_EQ(array != nullptr, c.fits);
      if (!array) continue;
      // Columns are the product of every extent after the first, taken in size_t. All shapes that
      // fit hold a zero extent, so none needs a huge allocation.
      std::size_t columns = 1;
      for (std::size_t i = 1; i < c.dims.size(); ++i) columns *= static_cast<std::size_t>(c.dims[i]);
      EXPECT_EQ(mxGetM(array.get()), static_cast<std::size_t>(c.dims[0]));
      EXPECT_EQ(mxGetN(array.get()), columns);
      EXPECT_EQ(mxGetNumberOfElements(array.get()), 0U);
    }
  }
  // 65536 * 65536 is 2^32, which the two-dimensional creator has to refuse as well.
  EXPECT_EQ(mxCreateDoubleMatrix_700(65536, 65536, mxCOMPLEX), nullptr);
}

}  // namespace
