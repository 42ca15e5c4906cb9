// Hostile texts as messages show them: one line, nothing a terminal obeys, valid UTF-8 kept, long texts cut.
#include "scenario/message_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Shown, EscapesEveryByteThatCouldBreakTheLineOrDriveTheTerminal) {
  struct Case {
    // A std::string rather than a C string, because one case holds a nul: its explicit length of 8
    // keeps the text from ending after "nul".
    std::string text;
    std::string shown;
  };
  // A hex escape in a literal takes in every hex digit that follows, so the C1 case is split
  // before "31m" to keep the byte at 9b.
  const Case cases[] = {
      {"rotor_e_cmd", "rotor_e_cmd"},
      {"", ""},
      {"line\nbreak\r", "line\\x0abreak\\x0d"},
      {"tab\there", "tab\\x09here"},
      {std::string("nul\0byte", 8), "nul\\x00byte"},
      {"\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
      {"del\x7f", "del\\x7f"},
      {"C1 csi \xc2\x9b"
       "31m",
       "C1 csi \\xc2\\x9b31m"},  // U+009B: a terminal may obey it as ESC [
      {"\xc2\xa0 no-break space", "\xc2\xa0 no-break space"},
      {"\xce\xbb = 2 \xe2\x86\x92 \xf0\x9f\x9a\x81", "\xce\xbb = 2 \xe2\x86\x92 \xf0\x9f\x9a\x81"},  // λ → 🚁
      {"lone \xff byte", "lone \\xff byte"},
      {"cut \xe2\x86", "cut \\xe2\\x86"},            // a sequence cut short
      {"overlong \xc0\xaf", "overlong \\xc0\\xaf"},  // '/' in two bytes
      {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80"},
      {"beyond \xf4\x90\x80\x80", "beyond \\xf4\\x90\\x80\\x80"},  // above U+10FFFF
      {"stray \x80 continuation", "stray \\x80 continuation"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scenario::Shown(c.text), c.shown) << c.shown;
    EXPECT_EQ(scenario::SafeLine(c.text), c.shown) << c.shown;
    // This holds only if backslashes pass through unescaped; otherwise "\x0a" would grow another
    // backslash each time a message is made from a shown text.
    EXPECT_EQ(scenario::SafeLine(scenario::Shown(c.text)), scenario::Shown(c.text)) << "a shown text is safe as it is";
  }
}

TEST(Shown, CutsLongTextsWithAnEllipsisCountingCharactersNotBytes) {
  const std::string limit(scenario::kShownLength, 'a');
  EXPECT_EQ(scenario::Shown(limit), limit);
  // The ellipsis comes on top of the limit: the first kShownLength characters all stay.
  EXPECT_EQ(scenario::Shown(limit + "b"), limit + "…");

  std::string lambdas;
  // Each letter takes two bytes, so the cut falls at byte 2 * kShownLength. Counting bytes would
  // keep only half the letters.
  for (std::size_t i = 0; i < scenario::kShownLength + 5; ++i) lambdas += "\xce\xbb";
  EXPECT_EQ(scenario::Shown(lambdas), lambdas.substr(0, 2 * scenario::kShownLength) + "…")
      << "never inside a character";

  std::string escapes(scenario::kShownLength + 1, '\n');
  std::string shown;
  // Each newline counts as one character although it is shown as four, so kShownLength whole
  // escapes are expected before the ellipsis.
  for (std::size_t i = 0; i < scenario::kShownLength; ++i) shown += "\\x0a";
  EXPECT_EQ(scenario::Shown(escapes), shown + "…") << "never inside an escape";

  const std::string line(10 * scenario::kShownLength, 'x');
  EXPECT_EQ(scenario::SafeLine(line), line) << "a whole message line is never cut";
}

}  // namespace
