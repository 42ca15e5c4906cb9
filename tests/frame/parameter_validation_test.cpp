// Parameter validation: the message of the first failed check of the first bad parameter.
#include "frame/parameter_validation.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "tests/support/parameter_arrays.h"

namespace {

using testing_support::Array;
using testing_support::Scalar;

// Passes pairs of arrays through CheckScalarParameters and compares the error status with messages
// built from the parameter names. Check wraps the arrays in a temporary SimStruct, and the
// position of an array selects its entry in this table. The cases pin two orders: of the checks
// within one parameter, and of the parameters among themselves.
const ParameterMessages kMessages[2] = {SCALAR_PARAMETER_MESSAGES("first"), SCALAR_PARAMETER_MESSAGES("second")};

// The views only borrow the arrays, which stay owned by the caller's handles. The check covers a
// fixed 2 parameters, so callers have to pass two arrays.
const char* Check(std::vector<host::MxHandle>& arrays) {
  std::vector<const mxArray*> views;
  for (const auto& array : arrays) views.push_back(array.get());
  SimStruct S{};
  S.sfcnParams = views.data();
  S.numSFcnParamsGiven = static_cast<int_T>(views.size());
  CheckScalarParameters(&S, kMessages, 2);
  return ssGetErrorStatus(&S);
}

TEST(ParameterValidation, MessagesAreJoinedFromTheName) {
  EXPECT_STREQ(kMessages[0].complex, "Parameter 'first' has to be a non complex array.");
  EXPECT_STREQ(kMessages[0].notDouble, "Parameter 'first' has to be a double array.");
  EXPECT_STREQ(kMessages[0].notScalar, "Parameter 'first' has to be a [1x1] array.");
}

TEST(ParameterValidation, EachMalformedArrayGetsTheMessageOfItsFirstFailedCheck) {
  struct Case {
    const char* what;
    // A function instead of a ready array lets each case create its own handle, which `arrays`
    // then owns. The lambdas capture nothing, so they convert to this plain pointer.
    host::MxHandle (*make)();
    const char* message;
  };
  // Rows with more than one fault fix the order complex, type, size. The complex int32 is reported
  // as complex, and "abc", a 1x3 char array, as not double and not for its size.
  const Case cases[] = {
      {"complex 1x2", [] { return Array(mxDOUBLE_CLASS, {1, 2}, mxCOMPLEX); }, "Parameter 'second' has to be a non complex array."},
      {"complex scalar", [] { return Array(mxDOUBLE_CLASS, {1, 1}, mxCOMPLEX); }, "Parameter 'second' has to be a non complex array."},
      {"complex int32", [] { return Array(mxINT32_CLASS, {1, 1}, mxCOMPLEX); }, "Parameter 'second' has to be a non complex array."},
      {"int32 scalar", [] { return Array(mxINT32_CLASS, {1, 1}); }, "Parameter 'second' has to be a double array."},
      {"single scalar", [] { return Array(mxSINGLE_CLASS, {1, 1}); }, "Parameter 'second' has to be a double array."},
      {"logical scalar", [] { return host::MxHandle(mxCreateLogicalScalar(true)); }, "Parameter 'second' has to be a double array."},
      {"char array", [] { return host::MxHandle(mxCreateString("abc")); }, "Parameter 'second' has to be a double array."},
      {"double 1x2", [] { return Array(mxDOUBLE_CLASS, {1, 2}); }, "Parameter 'second' has to be a [1x1] array."},
      {"double 2x1", [] { return Array(mxDOUBLE_CLASS, {2, 1}); }, "Parameter 'second' has to be a [1x1] array."},
      {"empty double", [] { return Array(mxDOUBLE_CLASS, {0, 0}); }, "Parameter 'second' has to be a [1x1] array."},
      {"double 1x1x2", [] { return Array(mxDOUBLE_CLASS, {1, 1, 2}); }, "Parameter 'second' has to be a [1x1] array."},
  };
  for (const Case& c : cases) {
    std::vector<host::MxHandle> arrays;
    // A good first parameter shows that the check goes on to the second and takes the message from
    // the matching entry.
    arrays.push_back(Scalar(1.0));
    arrays.push_back(c.make());
    EXPECT_STREQ(Check(arrays), c.message) << c.what;
  }
}

TEST(ParameterValidation, FirstBadParameterWinsAndGoodOnesLeaveTheStatusAlone) {
  std::vector<host::MxHandle> bothBad;
  // The first array fails the type check and the second the earlier complexity check. The first
  // still wins, so all checks of one parameter run before the next parameter is looked at.
  bothBad.push_back(Array(mxINT32_CLASS, {1, 1}));
  bothBad.push_back(Array(mxDOUBLE_CLASS, {1, 1}, mxCOMPLEX));
  EXPECT_STREQ(Check(bothBad), "Parameter 'first' has to be a double array.");

  std::vector<host::MxHandle> nonFinite;
  nonFinite.push_back(Scalar(std::numeric_limits<double>::quiet_NaN()));
  nonFinite.push_back(Scalar(-std::numeric_limits<double>::infinity()));
  EXPECT_EQ(Check(nonFinite), nullptr);  // values are not examined
}

}  // namespace
