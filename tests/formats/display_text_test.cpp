/*
 * Pins the exact text display_text gives for one value after another, from scalars and dates to
 * nested arrays and tables. A string on its own comes out bare with its white space kept, while
 * the same kind of string inside an array or table is quoted and escaped.
 */
#include "formats/display_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace selvod::formats;

// Offsets are in minutes: -450 is 7 hours 30 minutes behind, hence -07:30. Trailing zeros of a
// fraction go, so 999000000 nanoseconds show as .999.
TEST(DisplayText, Forms) {
  Table table;
  table.append("k", 1);
  table.append("it's", Array{"a", 2.5, false, Null{}});
  struct Case {
    Value value;
    const char* text;
  } cases[] = {
      {"  精品商城 ", "  精品商城 "},
      {std::int64_t{-123}, "-123"},
      {BigInt{"99999999999999999999"}, "99999999999999999999"},
      {2.0, "2.0"},
      {1e16, "1e+16"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {std::nan(""), "nan"},
      {true, "True"},
      {false, "False"},
      {Null{}, "None"},
      {LocalDate{1979, 5, 27}, "1979-05-27"},
      {LocalTime{7, 32, 0, 999000000}, "07:32:00.999"},
      {LocalDateTime{{1979, 5, 27}, {7, 32, 5, 0}}, "1979-05-27 07:32:05"},
      {OffsetDateTime{{1979, 5, 27}, {0, 32, 0, 0}, -450}, "1979-05-27 00:32:00-07:30"},
      {OffsetDateTime{{1979, 5, 27}, {0, 32, 0, 0}, 0}, "1979-05-27 00:32:00+00:00"},
      {Array{1, "a"}, "[1, 'a']"},
      {Array{}, "[]"},
      {Table{}, "{}"},
      {table, "{'k': 1, 'it\\'s': ['a', 2.5, False, None]}"},
      {Array{"1", 1, "a\nb"}, "['1', 1, 'a\\nb']"},
  };
  for (const auto& c : cases) EXPECT_EQ(display_text(c.value), c.text) << c.text;
}

}  // namespace
