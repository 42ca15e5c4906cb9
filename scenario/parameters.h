// Block parameters of a scenario: scalars or arrays of any class, built as array-library arrays.
//
// A parameter is given as a number (a double scalar), a boolean (a logical
// scalar), a string (a char array), an array of numbers (a double row vector)
// or a table { class, size, value, imag } for anything else. The command never
// judges whether the block accepts the array: the block's own checks do, so
// their messages reach the user unchanged.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/mx_array.h"
#include "host/mx_handle.h"
#include "scenario/toml_reader.h"

namespace scenario {

struct ParameterValue {
  mxClassID classId = mxDOUBLE_CLASS;
  std::vector<int> dims{1, 1};
  std::vector<double> real;  // column-major; logical values are 0 or 1, characters their codes
  std::vector<double> imag;  // same length as real when complex
  bool complex = false;
};

ParameterValue ScalarParameter(double value);

// Reads the parameter under `key` of `parameters` (the scenario's [parameters] table).
ParameterValue ReadParameter(TableReader& parameters, std::string_view key);

// A one-line warning when the parameter holds NaN or an infinity: the block
// judges such values (both blocks accept them), but a user rarely means one.
std::optional<std::string> NonFiniteWarning(const ParameterValue& parameter, std::string_view name);

// The array, made through array-library functions only. Throws std::bad_alloc
// when the library cannot create it.
host::MxHandle BuildParameterArray(const ParameterValue& parameter);

}  // namespace scenario
