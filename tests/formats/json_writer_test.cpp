/*
 * Pins the exact text write_json produces, including its spacing after colons and commas, its
 * escapes and the order of table members. Two tests cover what it must refuse: dates and times,
 * which have no JSON form here, and text that is not valid UTF-8, whether in a value or a key.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "formats/json.hpp"

namespace {

using namespace selvod::formats;

// Only quotes, backslashes and control characters below 0x20 are escaped; the slash, 0x7F and
// non-ASCII text pass through unchanged. The control character case gives its length because a
// plain literal would end at the leading NUL.
TEST(WriteJson, StringEscapes) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
      {std::string("\0\x01\x0b\x1f", 4), "\"\\u0000\\u0001\\u000b\\u001f\""},
      {"\x7f", "\"\x7f\""},
      {"/", "\"/\""},
      {"发货 \xE2\x80\xA8 \xF0\x9F\x98\x80", "\"发货 \xE2\x80\xA8 \xF0\x9F\x98\x80\""},
  };
  for (const auto& c : cases) EXPECT_EQ(write_json(Value(c.in)), c.out);
}

// The lowest 64-bit integer is built as -9223372036854775807 - 1, since its digits without the
// sign do not fit the type. NaN and the infinities are written as bare words, which goes beyond
// standard JSON.
TEST(WriteJson, Scalars) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    Value value;
    const char* out;
  } cases[] = {
      {Null{}, "null"},
      {true, "true"},
      {false, "false"},
      {std::int64_t{-9223372036854775807 - 1}, "-9223372036854775808"},
      {BigInt{"123456789012345678901234567890"}, "123456789012345678901234567890"},
      {12.5, "12.5"},
      {10.0, "10.0"},
      {1e16, "1e+16"},
      {-0.0, "-0.0"},
      {std::nan(""), "NaN"},
      {inf, "Infinity"},
      {-inf, "-Infinity"},
  };
  for (const auto& c : cases) EXPECT_EQ(write_json(c.value), c.out) << c.out;
}

TEST(WriteJson, NestedKeepsOrderAndSeparators) {
  Table answers;
  answers.append("z", 1);
  answers.append("a", Array{});
  Table item;
  item.append("库存", 5);
  item.append("价格", "12.5");
  item.append("自动回复", Array{"发货", "退货"});
  item.append("id", "a01");
  item.append("详情", "");
  // Passes a copy, as answers is needed again inside the mixed array.
  item.append("nested", Table(answers));
  item.append("empty", Table{});
  item.append("mixed", Array{1, Array{true, Null{}}, Table(answers)});
  EXPECT_EQ(
      write_json(item),
      "{\"库存\": 5, \"价格\": \"12.5\", \"自动回复\": [\"发货\", \"退货\"], \"id\": \"a01\", "
      "\"详情\": \"\", \"nested\": {\"z\": 1, \"a\": []}, \"empty\": {}, "
      "\"mixed\": [1, [true, null], {\"z\": 1, \"a\": []}]}");
}

TEST(WriteJson, KeysAreEscaped) {
  Table t;
  t.append("a\"\n", 1);
  EXPECT_EQ(write_json(t), "{\"a\\\"\\n\": 1}");
}

TEST(WriteJson, DateOrTimeAnywhereFailsNamingKindAndPlace) {
  struct Case {
    Value value;
    const char* kind;
  } cases[] = {
      {LocalDate{1979, 5, 27}, "a local date"},
      {LocalTime{7, 32, 0, 0}, "a local time"},
      {LocalDateTime{{1979, 5, 27}, {7, 32, 0, 0}}, "a local date-time"},
      {OffsetDateTime{{1979, 5, 27}, {7, 32, 0, 0}, 480}, "an offset date-time"},
  };
  // Each value sits second in the array under when, inside t, so the error must lead there through
  // both tables as t.when[1], with the array index counted from 0.
  for (const auto& c : cases) {
    Table inner;
    inner.append("ok", 1);
    inner.append("when", Array{1, c.value});
    Table outer;
    outer.append("a", "x");
    outer.append("t", inner);
    try {
      write_json(outer);
      ADD_FAILURE() << "no error for " << c.kind;
    } catch (const JsonError& e) {
      EXPECT_EQ(std::string(e.what()),
                std::string(c.kind) + " cannot be written as JSON (at t.when[1])");
    }
    // The same value on its own, with no table or array around it, must fail as well.
    EXPECT_THROW(write_json(c.value), JsonError);
  }
}

TEST(WriteJson, InvalidUtf8TextFails) {
  // 0xC3 opens a two-byte sequence, and here the text ends before its second byte.
  EXPECT_THROW(write_json(Value(std::string("a\xC3"))), JsonError);
  Table t;
  t.append("\xFF", 1);
  EXPECT_THROW(write_json(t), JsonError);
}

}  // namespace
