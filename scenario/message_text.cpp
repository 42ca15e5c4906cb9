// Escaping texts for one-line messages.
#include "scenario/message_text.h"

#include <fmt/format.h>

#include <limits>

namespace scenario {

namespace {

// Continuation bytes have 10 as their top two bits, which is the range 0x80 to 0xBF.
bool Continuation(unsigned char byte) { return (byte & 0xC0U) == 0x80U; }

// The length of the valid UTF-8 sequence at the start of `text` (no overlong
// forms, no surrogates, nothing above U+10FFFF), or 0 when it is none.
std::size_t SequenceLength(std::string_view text) {
  // Needs a non-empty text, as byte(0) is read at once. ASCII bytes return 0 here, so callers
  // handle them first.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // After E0 a second byte below A0 would be an overlong form; after ED one above 9F would be a
    // surrogate.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    // After F0 a second byte below 90 would be overlong; after F4 one above 8F would exceed
    // U+10FFFF.
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // The size test comes first so that byte(1) is not read past the end.
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!Continuation(byte(i))) return 0;
  }
  return length;
}

// Expects one valid sequence. C2 85 counts as a control character, C2 A0 does not.
bool IsControl(std::string_view sequence) {
  const auto lead = static_cast<unsigned char>(sequence.front());
  if (sequence.size() == 1) return lead < 0x20 || lead == 0x7F;
  return lead == 0xC2 && static_cast<unsigned char>(sequence[1]) < 0xA0;  // U+0080 to U+009F
}

void AppendEscaped(std::string& out, std::string_view bytes) {
  for (const char c : bytes) out += fmt::format("\\x{:02x}", static_cast<unsigned char>(c));
}

std::string Escaped(std::string_view text, std::size_t limit) {
  std::string out;
  out.reserve(text.size());
  std::size_t shown = 0;
  // The loop header counts each round, including those ended by continue, so a two-byte control
  // shown as \xc2\x85 counts once.
  for (std::size_t i = 0; i < text.size(); ++shown) {
    // Tested only while text remains, so a text of exactly `limit` characters gets no ellipsis.
    if (shown == limit) return out + "…";
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : SequenceLength(text.substr(i));
    if (length == 0) {
      AppendEscaped(out, text.substr(i, 1));
      // Skips just the bad byte, so a valid sequence right after it is still recognized.
      ++i;
      continue;
    }
    const std::string_view sequence = text.substr(i, length);
    if (IsControl(sequence)) {
      AppendEscaped(out, sequence);
    } else {
      out += sequence;
    }
    i += length;
  }
  return out;
}

}  // namespace

std::size_t Utf8SequenceLength(std::string_view text) {
  if (text.empty()) return 0;
  return static_cast<unsigned char>(text.front()) < 0x80 ? 1 : SequenceLength(text);
}

std::string Shown(std::string_view text) { return Escaped(text, kShownLength); }

std::string SafeLine(std::string_view line) { return Escaped(line, std::numeric_limits<std::size_t>::max()); }

}  // namespace scenario
