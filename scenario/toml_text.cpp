// Writing values back as TOML text.
#include "scenario/toml_text.h"

#include <fmt/format.h>

#include <cmath>

namespace scenario {

namespace {

// Turns a toml++ node back into TOML text. TomlLine starts with an empty string and Append adds to
// it, calling itself for table values and array elements, so that nested values end up in the same
// string; keys and string values pass through TomlString.
void Append(std::string& text, const toml::node& node) {
  if (const auto* table = node.as_table()) {
    text += '{';
    const char* separator = "";
    for (const auto& [key, value] : *table) {
      text += separator + TomlString(key.str()) + " = ";
      Append(text, value);
      separator = ", ";
    }
    text += '}';
  } else if (const auto* array = node.as_array()) {
    text += '[';
    const char* separator = "";
    for (const toml::node& element : *array) {
      text += separator;
      Append(text, element);
      separator = ", ";
    }
    text += ']';
  } else if (const auto* floating = node.as_floating_point()) {
    const double value = floating->get();
    std::string number = std::isnan(value) ? "nan" : fmt::format("{}", value);
    // A '.' or 'e' already marks a float, as in 0.5 or 1e+30, and 'n' or 'i' finds nan and inf.
    if (number.find_first_of(".eni") == std::string::npos) number += ".0";  // "3" would read as an integer
    text += number;
  } else if (const auto* integer = node.as_integer()) {
    text += fmt::format("{}", integer->get());
  } else if (const auto* boolean = node.as_boolean()) {
    text += boolean->get() ? "true" : "false";
  } else if (const auto* string = node.as_string()) {
    text += TomlString(string->get());
  }
}

}  // namespace

std::string TomlString(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (byte < 0x20 || byte == 0x7f) {
      quoted += fmt::format("\\u{:04X}", byte);
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

std::string TomlLine(const toml::node& value) {
  std::string text;
  Append(text, value);
  return text;
}

}  // namespace scenario
