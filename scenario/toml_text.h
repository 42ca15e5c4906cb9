// Values written as TOML text that reads back as the same values, for "key=value" overrides.
#pragma once

#include <toml++/toml.h>

#include <string>
#include <string_view>

namespace scenario {

// A basic TOML string: quotes, backslashes and control characters escaped,
// so that the text stays one value whatever it holds.
std::string TomlString(std::string_view text);

// `value` as one line of TOML: floats in the shortest text that reads back as
// the same double and stays a float (nan and inf as TOML spells them), tables
// inline with quoted keys. Dates and times, which no override holds, are left out.
std::string TomlLine(const toml::node& value);

}  // namespace scenario
