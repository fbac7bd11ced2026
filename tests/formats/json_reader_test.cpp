/*
 * Runs read_json over texts it must accept and texts it must refuse. Accepted values are written
 * back with write_json and compared as text, or opened with get_if where the text would hide a
 * difference. Refused texts are judged by the JsonError they raise, whose message gives a byte
 * offset counted from zero. Nesting is tested on both sides of its limit: 256 arrays pass, 257
 * fail.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "formats/json.hpp"

namespace {

using namespace selvod::formats;

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(ReadJson, ValuesAndOrder) {
  struct Case {
    // A repeated key keeps its first place but takes its last value, so b:1, a:2, b:3 reads as
    // b:3, a:2.
    std::string in, out;  // out as write_json shows the value read
  } cases[] = {
      {R"({"type": "chat", "z": 1, "a": [true, false, null]})",
       R"({"type": "chat", "z": 1, "a": [true, false, null]})"},
      {R"({"b":1,"a":2,"b":3})", R"({"b": 3, "a": 2})"},
      {R"({"k":{"x":1},"k":{"y":2}})", R"({"k": {"y": 2}})"},
      {R"( [ "\u00e9\ud83d\ude00\n\"", "发货" ] )", "[\"é😀\\n\\\"\", \"发货\"]"},
      {"9223372036854775807", "9223372036854775807"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"9223372036854775808", "9223372036854775808"},
      {"18446744073709551616", "18446744073709551616"},
      {"-123456789012345678901234567890", "-123456789012345678901234567890"},
      {"[0.1, 1.5e3, -0.0, 1e400, -1e400, 1e-400, 5e-324]",
       "[0.1, 1500.0, -0.0, Infinity, -Infinity, 0.0, 5e-324]"},
      {"0.30000000000000004", "0.30000000000000004"},
      {"{}", "{}"},
      {"\"\"", "\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(write_json(read_json(c.in)), c.out) << c.in;
  // The written digits look the same for either integer kind, so the switch from std::int64_t to
  // BigInt just past 2^63-1 needs its own check.
  EXPECT_TRUE(read_json("9223372036854775807").is<std::int64_t>());
  EXPECT_TRUE(read_json("9223372036854775808").is<BigInt>());
  EXPECT_TRUE(read_json("1.0").is<double>());
}

TEST(ReadJson, LongObjectWithRepeatedKeys) {
  std::string text = "{";
  // Each of the 50000 keys is written twice: k0 gets 0 and then 50000, k49999 gets 49999 and then
  // 99999.
  for (int i = 0; i < 100000; ++i)
    text += "\"k" + std::to_string(i % 50000) + "\": " + std::to_string(i) + ",";
  // The loop leaves a trailing comma, which the closing brace overwrites.
  text.back() = '}';
  const Value value = read_json(text);
  const Table& table = *value.get_if<Table>();
  ASSERT_EQ(table.size(), 50000u);
  EXPECT_EQ(table.begin()->key, "k0");
  EXPECT_EQ(table.begin()->value, Value(50000));
  EXPECT_EQ(*table.find("k49999"), Value(99999));
}

TEST(ReadJson, RefusedTexts) {
  const std::string refused[] = {
      "",
      "   ",
      "{",
      "{\"a\":1}x",
      "{\"a\":1}{}",
      "[1,]",
      "{\"a\":1,}",
      "NaN",
      "Infinity",
      "// c\n1",
      "'a'",
      "{a: 1}",
      "01",
      "\"a\nb\"",
      "\"\xC3\"",
      "\"\xED\xA0\x80\"",
      "{\"\xFF\": 1}",
      "\"\\x41\"",
      repeat("[", 257) + repeat("]", 257),
  };
  for (const auto& text : refused) {
    try {
      read_json(text);
      ADD_FAILURE() << "accepted: " << testing::PrintToString(text);
    } catch (const JsonError& e) {
      // Only the start of the message is compared, as the offset and reason differ from text to
      // text.
      EXPECT_TRUE(std::string(e.what()).starts_with("invalid JSON at byte ")) << e.what();
    }
  }
  EXPECT_NO_THROW(read_json(repeat("[", 256) + repeat("]", 256)));
}

TEST(ReadJson, SurrogateEscapes) {
  // A pair is the one character it names; an unpaired surrogate stays in the
  // text (as WTF-8) and fails only where the text must become UTF-8.
  const struct {
    const char* in;
    std::string text;
  } cases[] = {
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},
      {R"("\ud800")", "\xED\xA0\x80"},
      {R"("\udfff")", "\xED\xBF\xBF"},
      {R"("a\ud800b")",
       "a\xED\xA0\x80"
       "b"},
      {R"("\ud800\ud800")", "\xED\xA0\x80\xED\xA0\x80"},
      {R"("\ude00\ud83d")", "\xED\xB8\x80\xED\xA0\xBD"},
      {R"("\ud83d\n\ude00")", "\xED\xA0\xBD\n\xED\xB8\x80"},
  };
  for (const auto& c : cases) {
    const Value value = read_json(c.in);
    ASSERT_TRUE(value.is<std::string>()) << c.in;
    EXPECT_EQ(*value.get_if<std::string>(), c.text) << c.in;
  }
  try {
    // Reading succeeds here; it is write_json that throws, on a lone surrogate nested inside an
    // array.
    write_json(read_json(R"({"k": ["x\udc00"]})"));
    FAIL();
  } catch (const JsonError& e) {
    EXPECT_STREQ(e.what(),
                 "a text to write as JSON holds U+DC00, an unpaired surrogate, which UTF-8 cannot "
                 "encode");
  }
}

TEST(ReadJson, ErrorNamesTheByte) {
  try {
    // The object fills bytes 0 to 7 and a space is byte 8, so the second value starts at byte 9.
    read_json("{\"a\": 1} []");
    FAIL();
  } catch (const JsonError& e) {
    EXPECT_STREQ(e.what(), "invalid JSON at byte 9: more text after the end of the value");
  }
  try {
    // The offset is that of the lead byte 0xC3 at 8, not of the bracket at 9 that fails to
    // continue it.
    read_json("[\"ok\", \"\xC3(\"]");
    FAIL();
  } catch (const JsonError& e) {
    EXPECT_STREQ(e.what(), "invalid JSON at byte 8: not valid UTF-8");
  }
}

}  // namespace
