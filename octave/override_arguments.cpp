// Overrides read from a gateway's arguments; a name/value pair's value written as the TOML text of "key=value".
#include "octave/override_arguments.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <octave/quit.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "octave/gateway_support.h"
#include "scenario/message_text.h"
#include "scenario/toml_text.h"

namespace octave_gateway {

namespace {

[[noreturn]] void Refuse(const std::string& key, const std::string& problem) {
  RaiseError("plantsim:argument", fmt::format("override '{}': {}", scenario::Shown(key), problem));
}

// A double as TOML reads it back exactly: a whole number a double holds
// exactly as an integer, any other as the shortest text that reads back as
// the same double (nan and inf as TOML spells them).
std::string NumberText(double value) {
  constexpr double kExact = 9007199254740992.0;  // 2^53
  if (value == std::floor(value) && std::fabs(value) <= kExact && !(value == 0.0 && std::signbit(value))) {
    return fmt::format("{}", static_cast<std::int64_t>(value));
  }
  return fmt::format("{}", value);
}

bool IsVector(const mxArray* value) {
  return mxGetNumberOfDimensions(value) == 2 && (mxGetM(value) <= 1 || mxGetN(value) <= 1);
}

// The TOML text of `value`, the value of the override `key`.
std::string ValueText(const mxArray* value, const std::string& key) {
  if (mxIsChar(value))
    return scenario::TomlString(TextArgument(value, ("override '" + scenario::Shown(key) + "'").c_str()));
  const std::size_t count = mxGetNumberOfElements(value);
  if (mxIsStruct(value)) {
    if (count != 1) Refuse(key, "a table is one struct, not a struct array (a cell of structs is an array of tables)");
    std::vector<std::string> entries;
    for (int field = 0; field < mxGetNumberOfFields(value); ++field) {
      const std::string name = mxGetFieldNameByNumber(value, field);
      entries.push_back(name + " = " + ValueText(mxGetFieldByNumber(value, 0, field), key + "." + name));
    }
    return fmt::format("{{{}}}", fmt::join(entries, ", "));
  }
  if (mxIsCell(value)) {
    if (!IsVector(value)) Refuse(key, "a cell array of values must be a vector");
    std::vector<std::string> elements;
    for (std::size_t i = 0; i < count; ++i) {
      elements.push_back(ValueText(mxGetCell(value, static_cast<mwIndex>(i)), key));
    }
    return fmt::format("[{}]", fmt::join(elements, ", "));
  }
  if ((mxIsNumeric(value) || mxIsLogical(value)) && !mxIsComplex(value) && !mxIsSparse(value) && count == 1) {
    if (mxIsLogical(value)) return mxGetLogicals(value)[0] ? "true" : "false";
    return NumberText(mxGetScalar(value));
  }
  if (IsRealArray(value) && IsVector(value)) {
    std::vector<std::string> elements;
    for (std::size_t i = 0; i < count; ++i) {
      const bool logical = mxIsLogical(value);
      elements.push_back(logical ? (mxGetLogicals(value)[i] ? "true" : "false") : NumberText(mxGetPr(value)[i]));
    }
    return fmt::format("[{}]", fmt::join(elements, ", "));
  }
  const char* kind = mxIsComplex(value) ? "complex " : mxIsSparse(value) ? "sparse " : "";
  Refuse(key, fmt::format("a {}{}x{} {} array is no scenario value: give numbers, logicals, texts, structs "
                          "(tables) or cells (arrays), or a parameter as its table (struct with class, size and value)",
                          kind, mxGetM(value), mxGetN(value), mxGetClassName(value)));
}

}  // namespace

ScenarioRequest RequestFromArguments(const std::string& scenario, int nrhs, const mxArray* prhs[], int first,
                                     const mxArray** options) {
  // Ctrl-C in Octave only marks the signal; the run looks at the mark after every major step.
  ScenarioRequest request{scenario, {}, [] { return octave_signal_caught != 0; }};
  if (options != nullptr) *options = nullptr;
  for (int i = first; i < nrhs; ++i) {
    if (options != nullptr && i == nrhs - 1 && !mxIsChar(prhs[i])) {
      *options = prhs[i];
      break;
    }
    if (!mxIsChar(prhs[i])) {
      RaiseError("plantsim:argument", fmt::format("an override is a \"key=value\" text or a key followed by its "
                                                  "value, not a {}", mxGetClassName(prhs[i])));
    }
    const std::string text = TextArgument(prhs[i], "an override (key=value, or a key before its value)");
    if (text.find('=') != std::string::npos) {
      request.assignments.push_back(text);
      continue;
    }
    if (text.empty()) RaiseError("plantsim:argument", "an override's key is empty (a dotted key: \"stop_time\")");
    if (i + 1 == nrhs) Refuse(text, "no value follows the key (name/value pairs, or \"key=value\" texts)");
    request.assignments.push_back(text + "=" + ValueText(prhs[++i], text));
  }
  return request;
}

}  // namespace octave_gateway
