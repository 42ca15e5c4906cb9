// Texts from scenarios, table files and the command line made safe to print in a one-line message.
//
// Such a text can hold anything: a line break that splits the message, an
// escape sequence that drives the terminal, bytes that are no UTF-8. Every byte
// that could do harm is shown as \xNN: the C0 controls (NUL, tab, newline, ESC
// and the rest), DEL, the C1 controls (U+0080 to U+009F, which some terminals
// obey as well) and every byte that is not part of valid UTF-8. Valid UTF-8
// text is kept as it is.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace scenario {

// Shown texts longer than this many characters are cut, with an ellipsis.
inline constexpr std::size_t kShownLength = 200;

// A key, value, file name or path as a message shows it: escaped, and cut
// after kShownLength characters (an escape counts as one) with "…" appended.
std::string Shown(std::string_view text);

// The length of the valid UTF-8 sequence at the start of `text` (1 for an
// ASCII character; no overlong forms, no surrogates, nothing above U+10FFFF),
// or 0 when it starts with none.
std::size_t Utf8SequenceLength(std::string_view text);

// A whole message line made safe to print: escaped as Shown does, never cut.
// Shown texts pass through unchanged.
std::string SafeLine(std::string_view line);

}  // namespace scenario
