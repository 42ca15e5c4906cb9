// JSON as programs read it: the layout, numbers that read back to the same bits, escaped strings, misuse refused.
#include "scenario/json_writer.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

using Json = scenario::JsonWriter;

// Runs the calls on a fresh writer and finishes the document, which adds the final newline the
// expected texts end with. The callback must leave no container open, as Finish refuses that.
std::string Written(const std::function<void(Json&)>& write) {
  std::ostringstream out;
  Json json(out);
  write(json);
  json.Finish();
  return out.str();
}

TEST(JsonWriter, ObjectsHoldAMemberPerLineAndOneLineContainersStayOnTheirLine) {
  const std::string text = Written([](Json& json) {
    json.BeginObject();
    json.Key("name").String("A");
    json.Key("rows").Strings({"phi_e", "phi_a"});
    json.Key("values").BeginArray();
    json.Numbers({1, 0}).Numbers({0, -4});
    json.EndArray();
    // The inner array asks for no layout of its own, yet has to stay on the line of the one-line
    // object around it.
    json.Key("port").BeginObject(Json::Layout::kOneLine).Key("range").BeginArray().Number(0).Number(9.5).EndArray();
    json.Key("feedthrough").Bool(true).Key("options").Null().EndObject();
    json.Key("empty").BeginArray().EndArray();
    json.Key("none").BeginObject().EndObject();
    // This is -(2^53 + 1), which a double cannot hold; an integer written by way of a double would
    // end in 2 instead of 3.
    json.Key("count").Integer(-9007199254740993).EndObject();
  });
  EXPECT_EQ(text,
            "{\n"
            "  \"name\": \"A\",\n"
            "  \"rows\": [\"phi_e\", \"phi_a\"],\n"
            "  \"values\": [\n"
            "    [1, 0],\n"
            "    [0, -4]\n"
            "  ],\n"
            "  \"port\": {\"range\": [0, 9.5], \"feedthrough\": true, \"options\": null},\n"
            "  \"empty\": [],\n"
            "  \"none\": {},\n"
            "  \"count\": -9007199254740993\n"
            "}\n");
}

// The shortest text that reads back to the same bits, in JSON's grammar;
// JSON has no infinity or NaN.
TEST(JsonWriter, NumbersReadBackToTheSameDoubleAndNonFiniteOnesAreNull) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.1, "0.1"},
      {-0.0, "-0"},
      {1e-05, "1e-05"},
      {0.7853981633974483, "0.7853981633974483"},
      {119.99999999999999, "119.99999999999999"},
      {1e300, "1e+300"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string text = Written([&](Json& json) { json.Number(c.value); });
    EXPECT_EQ(text, std::string(c.text) + "\n");
    // Non-finite values are left out here: null is not a number, so there is nothing to read back.
    if (text != "null\n") {
      const double read = std::strtod(text.c_str(), nullptr);
      // Comparing bits also catches a lost sign on -0, which == would accept.
      EXPECT_EQ(std::bit_cast<std::uint64_t>(read), std::bit_cast<std::uint64_t>(c.value));
    }
  }
}

TEST(JsonWriter, StringsEscapeQuotesBackslashesAndControlsAndReplaceBytesThatAreNoUtf8) {
  // The text is a std::string so that it can hold a NUL; the explicit length 8 keeps the literal
  // from ending there. The literals with \xb1 are split because the digits 45 would otherwise be
  // read as part of the hex escape. Of the cut sequence, each of the two stray bytes gets its own
  // replacement character.
  const struct {
    std::string text;
    std::string json;
  } cases[] = {
      {"phi_e_deg", "\"phi_e_deg\""},
      {"say \"hi\" \\ there", "\"say \\\"hi\\\" \\\\ there\""},
      {"two\nlines\tand\r", "\"two\\nlines\\tand\\r\""},
      {std::string("nul\0\x1b[2J", 8), "\"nul\\u0000\\u001b[2J\""},
      // ±45 … 🚁
      {"\xc2\xb1" "45 \xe2\x80\xa6 \xf0\x9f\x9a\x81", "\"\xc2\xb1" "45 \xe2\x80\xa6 \xf0\x9f\x9a\x81\""},
      {"lone \xff byte", "\"lone \xef\xbf\xbd byte\""},
      {"cut \xe2\x86", "\"cut \xef\xbf\xbd\xef\xbf\xbd\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    // The same text serves as key and as value, so both paths have to escape alike.
    EXPECT_EQ(Written([&](Json& json) { json.BeginObject().Key(c.text).String(c.text).EndObject(); }),
              "{\n  " + c.json + ": " + c.json + "\n}\n");
  }
}

// Each misuse has to throw from its own calls: a key must be followed by one value, an end must
// match the container that is open, and a document holds a single top-level value.
TEST(JsonWriter, RefusesAValueWithoutItsKeyAKeyOutsideAnObjectAndUnmatchedEnds) {
  const std::function<void(Json&)> misuses[] = {
      [](Json& json) { json.BeginObject().Number(1); },
      [](Json& json) { json.BeginArray().Key("k"); },
      [](Json& json) { json.Key("k"); },
      [](Json& json) { json.BeginObject().Key("a").Key("b"); },
      [](Json& json) { json.BeginObject().EndArray(); },
      [](Json& json) { json.BeginObject().Key("a").EndObject(); },
      [](Json& json) { json.Number(1).Number(2); },
      [](Json& json) { json.BeginArray().Finish(); },
  };
  for (const auto& misuse : misuses) {
    // The writer is built here and not through Written, whose Finish would also throw for a
    // container left open and so hide a misuse that went unnoticed.
    std::ostringstream out;
    Json json(out);
    EXPECT_THROW(misuse(json), std::logic_error);
  }
}

}  // namespace
