// Writing JSON text.
#include "scenario/json_writer.h"

#include <fmt/format.h>
#include <fmt/ostream.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "scenario/message_text.h"

namespace scenario {

// The depth is the number of open levels, so the caller decides the indent by when it pushes or
// pops. With two levels open the next text starts four spaces in.
void JsonWriter::Break() {
  out_ << '\n';
  for (std::size_t i = 0; i < levels_.size(); ++i) out_ << "  ";
}

// Needs an open level, since it reads levels_.back() unchecked. On one line the elements 1 and 2
// come out as "1, 2": the first gets neither comma nor space. In the line layout even the first
// element gets a break, which puts it below the opening bracket.
void JsonWriter::NextMember() {
  Level& level = levels_.back();
  if (!level.empty) out_ << ',';
  if (level.oneLine) {
    if (!level.empty) out_ << ' ';
  } else {
    Break();
  }
  level.empty = false;
}

// Inside an object Key has already written the separator, so a value only uses up the pending key.
// Inside an array the value is itself the next member and writes its own separator.
void JsonWriter::BeforeValue() {
  if (done_) throw std::logic_error("JSON: a value after the outermost one");
  if (levels_.empty()) return;
  if (levels_.back().object) {
    if (!keyWritten_) throw std::logic_error("JSON: a member without its key");
    keyWritten_ = false;
    return;
  }
  NextMember();
}

JsonWriter& JsonWriter::Key(std::string_view name) {
  // A key still waiting for its value also fails here, so two keys in a row throw.
  if (levels_.empty() || !levels_.back().object || keyWritten_) throw std::logic_error("JSON: a key outside an object");
  NextMember();
  Quoted(name);
  out_ << ": ";
  keyWritten_ = true;
  return *this;
}

void JsonWriter::Begin(bool object, Layout layout) {
  BeforeValue();
  // Read before the push, while back() is still the enclosing level. A container inside a one-line
  // one stays on that line whatever layout it asks for.
  const bool inOneLine = !levels_.empty() && levels_.back().oneLine;
  levels_.push_back(Level{object, inOneLine || layout == Layout::kOneLine, true});
  out_ << (object ? '{' : '[');
}

void JsonWriter::End(bool object) {
  // A pending keyWritten_ means the last member has no value yet.
  if (levels_.empty() || levels_.back().object != object || keyWritten_) {
    throw std::logic_error("JSON: an end that does not match its beginning");
  }
  // Copied because pop_back destroys the level. Popping before Break puts the closing bracket one
  // indent further left than the members, and an empty container stays "{}" or "[]".
  const Level level = levels_.back();
  levels_.pop_back();
  if (!level.empty && !level.oneLine) Break();
  out_ << (object ? '}' : ']');
  if (levels_.empty()) done_ = true;
}

JsonWriter& JsonWriter::BeginObject(Layout layout) {
  Begin(true, layout);
  return *this;
}
JsonWriter& JsonWriter::EndObject() {
  End(true);
  return *this;
}
JsonWriter& JsonWriter::BeginArray(Layout layout) {
  Begin(false, layout);
  return *this;
}
JsonWriter& JsonWriter::EndArray() {
  End(false);
  return *this;
}

void JsonWriter::Quoted(std::string_view text) {
  std::string quoted = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    // Broken input is replaced byte by byte: E2 82 followed by a quote gives two U+FFFD, and the
    // quote is then still seen and escaped.
    const std::size_t length = Utf8SequenceLength(text.substr(i));
    if (length == 0) {
      quoted += "\uFFFD";
      ++i;
      continue;
    }
    switch (c) {
      case '"':
        quoted += "\\\"";
        break;
      case '\\':
        quoted += "\\\\";
        break;
      case '\n':
        quoted += "\\n";
        break;
      case '\t':
        quoted += "\\t";
        break;
      case '\r':
        quoted += "\\r";
        break;
      default:
        // Without the cast, a lead byte from 0x80 up would be negative where char is signed and
        // would pass for a control character.
        if (static_cast<unsigned char>(c) < 0x20) {
          quoted += fmt::format("\\u{:04x}", static_cast<unsigned char>(c));
        } else {
          quoted.append(text.substr(i, length));
        }
    }
    i += length;
  }
  quoted += '"';
  out_ << quoted;
}

JsonWriter& JsonWriter::String(std::string_view text) {
  BeforeValue();
  Quoted(text);
  if (levels_.empty()) done_ = true;
  return *this;
}

JsonWriter& JsonWriter::Number(double value) {
  // Comes before BeforeValue because Null calls that itself; a second call would find the key
  // already used up and throw.
  if (!std::isfinite(value)) return Null();
  BeforeValue();
  // fmt's shortest round-trip text ("0.1", "1e-05", "-0") is a JSON number.
  fmt::print(out_, "{}", value);
  if (levels_.empty()) done_ = true;
  return *this;
}

JsonWriter& JsonWriter::Integer(std::int64_t value) {
  BeforeValue();
  out_ << value;
  if (levels_.empty()) done_ = true;
  return *this;
}

JsonWriter& JsonWriter::Bool(bool value) {
  BeforeValue();
  out_ << (value ? "true" : "false");
  if (levels_.empty()) done_ = true;
  return *this;
}

JsonWriter& JsonWriter::Null() {
  BeforeValue();
  out_ << "null";
  if (levels_.empty()) done_ = true;
  return *this;
}

JsonWriter& JsonWriter::Numbers(const std::vector<double>& values) {
  BeginArray(Layout::kOneLine);
  for (const double value : values) Number(value);
  return EndArray();
}

JsonWriter& JsonWriter::Strings(const std::vector<std::string>& texts) {
  BeginArray(Layout::kOneLine);
  for (const std::string& text : texts) String(text);
  return EndArray();
}

void JsonWriter::Finish() {
  if (!done_) throw std::logic_error("JSON: finished before the outermost value was complete");
  out_ << '\n';
}

}  // namespace scenario
