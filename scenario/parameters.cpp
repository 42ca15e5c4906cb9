// Reading parameter arrays from a scenario and building them with the array library.
#include "scenario/parameters.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "scenario/message_text.h"

namespace scenario {

namespace {

// One row per supported class. The range and the integral flag drive the check in
// ReadParameterTable, which has to pass before Store may cast the numbers.
struct ClassInfo {
  std::string_view name;
  mxClassID id;
  double lowest;  // the range of finite values; floating classes hold NaN and the infinities too
  double highest;
  bool integral;
};

constexpr double kDoubleMax = std::numeric_limits<double>::max();
constexpr double kSingleMax = std::numeric_limits<float>::max();

constexpr ClassInfo kClasses[] = {
    {"double", mxDOUBLE_CLASS, -kDoubleMax, kDoubleMax, false},
    // A finite double beyond the float range has no float to become.
    {"single", mxSINGLE_CLASS, -kSingleMax, kSingleMax, false},
    {"int8", mxINT8_CLASS, -128.0, 127.0, true},
    {"uint8", mxUINT8_CLASS, 0.0, 255.0, true},
    {"int16", mxINT16_CLASS, -32768.0, 32767.0, true},
    {"uint16", mxUINT16_CLASS, 0.0, 65535.0, true},
    {"int32", mxINT32_CLASS, -2147483648.0, 2147483647.0, true},
    {"uint32", mxUINT32_CLASS, 0.0, 4294967295.0, true},
    {"int64", mxINT64_CLASS, -9007199254740992.0, 9007199254740992.0, true},  // exact in a double
    {"uint64", mxUINT64_CLASS, 0.0, 9007199254740992.0, true},
    {"logical", mxLOGICAL_CLASS, 0.0, 1.0, true},
    {"char", mxCHAR_CLASS, 0.0, 65535.0, true},
};

// The match is exact and case-sensitive. The pointer refers to the constant table, so it stays
// valid; null means the name is unknown.
const ClassInfo* FindClass(std::string_view name) {
  for (const ClassInfo& info : kClasses) {
    if (info.name == name) return &info;
  }
  return nullptr;
}

std::string ClassList() {
  std::string list;
  for (const ClassInfo& info : kClasses) list += (list.empty() ? "" : ", ") + std::string(info.name);
  return list;
}

// Numbers (and booleans as 0/1) of a value or imag entry: one value or an array
// of them. `key` is the entry's key in `reader`'s table.
std::vector<double> ReadNumbers(const TableReader& reader, const toml::node& node, std::string_view key) {
  // An empty array gives an empty vector. Only a flat list is accepted: an array inside the array
  // is none of the three number types and fails. Shapes with more dimensions come from the table's
  // size key.
  std::vector<double> numbers;
  const auto one = [&](const toml::node& element) {
    if (const auto* integer = element.as_integer()) return static_cast<double>(integer->get());
    if (const auto* floating = element.as_floating_point()) return floating->get();
    if (const auto* flag = element.as_boolean()) return flag->get() ? 1.0 : 0.0;
    reader.FailAt(element, key, fmt::format("expected numbers, found {}", Describe(element)));
  };
  if (const toml::array* array = node.as_array()) {
    for (const toml::node& element : *array) numbers.push_back(one(element));
  } else {
    numbers.push_back(one(node));
  }
  return numbers;
}

// The class is settled first because it decides how value is read and whether imag is allowed.
// Next come the element counts and the shape, and last the check that each number fits the class.
ParameterValue ReadParameterTable(const TableReader& parent, const toml::table& table, const std::string& key) {
  TableReader reader(parent.file(), table, key);
  ParameterValue parameter;
  // Stays in force when the table has no class key.
  const ClassInfo* info = FindClass("double");
  if (auto name = reader.String("class")) {
    info = FindClass(*name);
    if (info == nullptr) reader.Fail("class", fmt::format("unknown class '{}' (known: {})", Shown(*name), ClassList()));
  }
  parameter.classId = info->id;

  const toml::node* value = reader.Node("value");
  if (value == nullptr) reader.Fail("value", "missing (the array's elements, column by column)");
  if (info->id == mxCHAR_CLASS) {
    const auto* text = value->as_string();
    if (text == nullptr) reader.FailAt(*value, "value", "a char array takes a string");
    // One element per byte, not per character: "é" in UTF-8 becomes 195 and 169. Going through
    // unsigned char keeps bytes above 127 from turning negative.
    for (unsigned char c : text->get()) parameter.real.push_back(c);
  } else {
    if (value->is_string()) reader.FailAt(*value, "value", "a string needs class = \"char\"");
    parameter.real = ReadNumbers(reader, *value, "value");
  }

  if (const toml::node* imag = reader.Node("imag")) {
    if (info->id == mxCHAR_CLASS || info->id == mxLOGICAL_CLASS) {
      reader.FailAt(*imag, "imag", fmt::format("a {} array cannot be complex", info->name));
    }
    parameter.imag = ReadNumbers(reader, *imag, "imag");
    parameter.complex = true;
    // A single imaginary number is not spread over several real ones; the counts must be equal.
    if (parameter.imag.size() != parameter.real.size()) {
      reader.FailAt(*imag, "imag",
                    fmt::format("has {} elements, value has {}", parameter.imag.size(), parameter.real.size()));
    }
  }

  // Without a size the elements form a row: three values are 1 by 3, and an empty value is 1 by 0.
  parameter.dims = {1, static_cast<int>(parameter.real.size())};
  if (const toml::node* size = reader.Node("size")) {
    const toml::array* extents = size->as_array();
    if (extents == nullptr || extents->empty()) {
      reader.FailAt(*size, "size", "expected an array of extents, such as [1, 1]");
    }
    parameter.dims.clear();
    std::size_t count = 1;
    bool empty = false;
    // Overflow is only noted inside the loop, because a later extent of 0 still makes the product
    // 0. Extents of 2147483647 three times and then 0 are therefore valid with an empty value.
    bool overflows = false;
    for (const toml::node& extent : *extents) {
      const auto* integer = extent.as_integer();
      // The upper bound makes the cast to int below exact.
      if (integer == nullptr || integer->get() < 0 || integer->get() > std::numeric_limits<int>::max()) {
        reader.FailAt(extent, "size", "extents are non-negative integers");
      }
      const auto n = static_cast<std::size_t>(integer->get());
      parameter.dims.push_back(static_cast<int>(n));
      if (n == 0) {
        empty = true;
      } else if (count > std::numeric_limits<std::size_t>::max() / n) {
        overflows = true;
      } else {
        count *= n;
      }
    }
    if (empty) {
      count = 0;
    } else if (overflows) {
      reader.FailAt(*size, "size", "the product of the extents is too large to count the elements");
    }
    // A size of [2, 3] needs exactly six values.
    if (count != parameter.real.size()) {
      reader.FailAt(*size, "size", fmt::format("{} elements, but value has {}", count, parameter.real.size()));
    }
  }

  // The imag vector is empty for a real parameter, so its pass does nothing.
  for (const auto& [part, numbers] : {std::pair{"value", &parameter.real}, std::pair{"imag", &parameter.imag}}) {
    for (const double number : *numbers) {
      const bool inRange = number >= info->lowest && number <= info->highest;
      // NaN fails both comparisons and so is never in range; the isfinite test lets it and the
      // infinities through for double and single only. 200 fails int8 by range, 1.5 fails int32 by
      // its fraction, and 1e39 fails single.
      const bool fits = info->integral ? inRange && number == std::trunc(number) : inRange || !std::isfinite(number);
      if (!fits) {
        reader.Fail(part, fmt::format("{} does not fit class {}", number, info->name));
      }
    }
  }
  // Comes last, so a bad value, imag or size is reported ahead of an unknown key.
  reader.RejectUnknownKeys();
  return parameter;
}

// The buffer must hold values.size() elements of T. Values have to fit T beforehand, since casting
// an out-of-range double to an integer type is undefined behaviour. Copying with memcpy asks no
// particular alignment or declared type of the buffer.
template <class T>
void Store(void* data, const std::vector<double>& values) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    const T element = static_cast<T>(values[i]);
    std::memcpy(static_cast<unsigned char*>(data) + i * sizeof(T), &element, sizeof(T));
  }
}

// `elementSize` matters for characters only: 2 bytes in the host's array
// library, 1 in an interpreter's that keeps text as bytes (Octave's).
void StoreAs(mxClassID classId, std::size_t elementSize, void* data, const std::vector<double>& values) {
  // With no elements the data pointer is not touched, so it may be null for an empty array.
  if (values.empty()) return;
  switch (classId) {
    case mxDOUBLE_CLASS:
      return Store<double>(data, values);
    case mxSINGLE_CLASS:
      return Store<float>(data, values);
    case mxINT8_CLASS:
      return Store<std::int8_t>(data, values);
    case mxUINT8_CLASS:
      return Store<std::uint8_t>(data, values);
    case mxINT16_CLASS:
      return Store<std::int16_t>(data, values);
    case mxUINT16_CLASS:
      return Store<std::uint16_t>(data, values);
    case mxINT32_CLASS:
      return Store<std::int32_t>(data, values);
    case mxUINT32_CLASS:
      return Store<std::uint32_t>(data, values);
    case mxINT64_CLASS:
      return Store<std::int64_t>(data, values);
    case mxUINT64_CLASS:
      return Store<std::uint64_t>(data, values);
    // A logical takes one byte, holding 0 or 1.
    case mxLOGICAL_CLASS:
      return Store<std::uint8_t>(data, values);
    case mxCHAR_CLASS:
      if (elementSize == 1) {
        // The readers here store text byte by byte and so stay within 255; the check matters for a
        // ParameterValue filled in some other way. Without it the cast would silently keep the low
        // eight bits.
        if (std::any_of(values.begin(), values.end(), [](double c) { return c > 255.0; })) {
          throw std::runtime_error("a character above 255 does not fit this array library's one-byte characters");
        }
        return Store<std::uint8_t>(data, values);
      }
      return Store<std::uint16_t>(data, values);
    default:
      throw std::logic_error("parameter of an unsupported class");
  }
}

}  // namespace

// Sets the number alone; class, extents and the complex flag keep ParameterValue's defaults.
ParameterValue ScalarParameter(double value) {
  ParameterValue parameter;
  parameter.real = {value};
  return parameter;
}

// The key must exist: its absence is a caller's error and throws logic_error, while a value of the
// wrong kind is reported through FailAt at its place in the file. A table gives the full form; the
// other kinds are shorthands whose class follows from the TOML type.
ParameterValue ReadParameter(TableReader& parameters, std::string_view key) {
  const toml::node* node = parameters.Node(key);
  if (node == nullptr) throw std::logic_error("ReadParameter of an absent key");
  const std::string name = parameters.KeyName(key);
  ParameterValue parameter;
  if (const auto* table = node->as_table()) return ReadParameterTable(parameters, *table, name);
  if (const auto* text = node->as_string()) {
    parameter.classId = mxCHAR_CLASS;
    for (unsigned char c : text->get()) parameter.real.push_back(c);
    // "abc" is 1 by 3, and an empty string is 0 by 0.
    parameter.dims = {parameter.real.empty() ? 0 : 1, static_cast<int>(parameter.real.size())};
    return parameter;
  }
  if (const auto* flag = node->as_boolean()) {
    parameter.classId = mxLOGICAL_CLASS;
    parameter.real = {flag->get() ? 1.0 : 0.0};
    return parameter;
  }
  if (node->is_number() || node->is_array()) {
    parameter.real = ReadNumbers(parameters, *node, key);
    // A plain number keeps the default extents. An array becomes a row, or 0 by 0 when empty,
    // unlike an empty value in a table without a size, which is 1 by 0.
    if (node->is_array()) parameter.dims = {node->as_array()->empty() ? 0 : 1, static_cast<int>(parameter.real.size())};
    return parameter;
  }
  parameters.FailAt(
      *node, key,
      fmt::format("expected a number, an array or a table {{ class, size, value }}, found {}", Describe(*node)));
}

// Reports just the first non-finite number, looking through the real part before the imaginary
// one: for [1, -Inf, NaN] the text says "holds -Inf". The result is nullopt when all numbers are
// finite.
std::optional<std::string> NonFiniteWarning(const ParameterValue& parameter, std::string_view name) {
  for (const std::vector<double>* numbers : {&parameter.real, &parameter.imag}) {
    const auto found = std::find_if(numbers->begin(), numbers->end(), [](double x) { return !std::isfinite(x); });
    if (found == numbers->end()) continue;
    // NaN is tested first because it compares false with 0 and would otherwise be called "-Inf".
    const char* value = std::isnan(*found) ? "NaN" : *found > 0.0 ? "Inf" : "-Inf";
    const bool scalar = parameter.real.size() == 1 && !parameter.complex;
    return fmt::format("parameter '{}' {} {}; the block decides whether it accepts it", Shown(name),
                       scalar ? "is" : "holds", value);
  }
  return std::nullopt;
}

// Numbers are copied in the order listed, and the array library stores columns one after another:
// 1, 2, 3, 4 with size [2, 2] puts 1 and 2 in the first column. The product of dims must equal the
// number of elements, because the copy does not check it.
host::MxHandle BuildParameterArray(const ParameterValue& parameter) {
  host::MxHandle array(mxCreateNumericArray_700(static_cast<int>(parameter.dims.size()), parameter.dims.data(),
                                                parameter.classId, parameter.complex ? mxCOMPLEX : mxREAL));
  if (!array) throw std::bad_alloc();
  // Asked of the array just created, so the width of a character follows the library in use at run
  // time.
  const std::size_t elementSize = mxGetElementSize(array.get());
  StoreAs(parameter.classId, elementSize, mxGetData(array.get()), parameter.real);
  // The imaginary part has a buffer of its own, which exists only because the array was created
  // with mxCOMPLEX.
  if (parameter.complex) StoreAs(parameter.classId, elementSize, mxGetImagData(array.get()), parameter.imag);
  return array;
}

}  // namespace scenario
