// JSON text for programs that read what the command prints (`--json`).
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace scenario {

// Writes one JSON value to a stream as it is built.
//
// Numbers are the shortest text that reads back as the same double, so a
// reader gets every bit. JSON has no infinity or NaN: those are written as
// null. Strings are UTF-8 with the quote, the backslash and the control
// characters escaped; a byte that is no part of valid UTF-8 becomes U+FFFD.
// Objects and arrays hold one member per line, indented by two spaces; one
// begun with Layout::kOneLine stays on one line with all it holds (a port's
// entry, a row of a matrix). Misuse (a value without its key in an object, a
// key outside one, an end that does not match) throws std::logic_error.
class JsonWriter {
 public:
  enum class Layout { kLines, kOneLine };

  explicit JsonWriter(std::ostream& out) : out_(out) {}

  JsonWriter& BeginObject(Layout layout = Layout::kLines);
  JsonWriter& EndObject();
  JsonWriter& BeginArray(Layout layout = Layout::kLines);
  JsonWriter& EndArray();
  // The name of the next member of the object being written.
  JsonWriter& Key(std::string_view name);

  JsonWriter& String(std::string_view text);
  JsonWriter& Number(double value);
  JsonWriter& Integer(std::int64_t value);
  JsonWriter& Bool(bool value);
  JsonWriter& Null();
  // An array of numbers on one line.
  JsonWriter& Numbers(const std::vector<double>& values);
  // An array of strings on one line.
  JsonWriter& Strings(const std::vector<std::string>& texts);

  // Ends the text with a line break, once the outermost value is complete.
  void Finish();

 private:
  struct Level {
    bool object = false;
    bool oneLine = false;
    bool empty = true;
  };

  // The separator and line break before the next element or key of the innermost level.
  void NextMember();
  void BeforeValue();
  void Begin(bool object, Layout layout);
  void End(bool object);
  void Break();
  void Quoted(std::string_view text);

  std::ostream& out_;
  std::vector<Level> levels_;
  bool keyWritten_ = false;
  bool done_ = false;
};

}  // namespace scenario
