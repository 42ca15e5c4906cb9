// A double as the shortest text that reads back as the same double, for logs written row by row.
#pragma once

#include <cstddef>

namespace cli {

// The room WriteShortest needs at `out`: its text is at most 24 characters
// ("-1.2345678901234567e-308"), but it copies digits in pieces of fixed length
// and may write beyond the text's end up to here.
inline constexpr std::size_t kShortestNumberRoom = 35;

// Writes `value` at `out` and returns the end of its text.
// The digits are the shortest that read back as `value`; the layout is fmt's
// "{}": fixed notation for decimal exponents -4 to 15 ("0.0001", "12.5",
// "1000000000000000"), otherwise "1.5e-05", "1e+16", "2.5e-308"; "-0" for
// negative zero; "inf", "-inf", "nan", "-nan".
char* WriteShortest(char* out, double value);

}  // namespace cli
