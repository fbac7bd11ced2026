/*
 * Covers the number helpers: the value of a single digit character, the reading of integers and
 * floats from text, and the exact whole part of a double. Both parsers accept digits of many
 * scripts, single underscores between digits and white space around the number, and give nullopt
 * for anything else instead of throwing. Accepted integers come back as normalized decimal text,
 * so their size is not bound to a machine type.
 */
#include "formats/numbers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

#include "formats/text.hpp"

namespace {

using namespace selvod::formats;

std::string utf8(char32_t c) {
  std::string out;
  append_utf8(out, c);
  return out;
}

// Full-width, Arabic-Indic, Devanagari and mathematical bold digits.
const std::string fw5 = utf8(0xFF15), fw0 = utf8(0xFF10), ar7 = utf8(0x0667), dev3 = utf8(0x0969),
                  bold9 = utf8(0x1D7D7);

// The cases sit on the edges of digit ranges, where the neighbour on either side must give -1. The
// mathematical digits are several runs of ten without a gap, so the value starts again at 0 inside
// the range: 0x1D7D7 is 9 and 0x1D7D8 is 0. Superscripts, fractions, circled numbers and Chinese
// numerals are not decimal digits.
TEST(DecimalDigitValue, ScriptsAndNeighbours) {
  struct Case {
    char32_t c;
    int value;
  } cases[] = {
      {U'0', 0},     {U'9', 9},    {U'/', -1},     {U':', -1},   {0xFF10, 0},  {0xFF15, 5},
      {0xFF19, 9},   {0xFF1A, -1}, {0x0660, 0},    {0x0669, 9},  {0x066A, -1}, {0x06F4, 4},
      {0x0966, 0},   {0x1D7CE, 0}, {0x1D7D7, 9},   {0x1D7D8, 0}, {0x1D7FF, 9}, {0x1FBF9, 9},
      {0x1FBFA, -1}, {0x00B2, -1}, {0x2155, -1},   {0x4E94, -1}, {0x3007, -1}, {0x2460, -1},
      {0x1E950, 0},  {0x1E959, 9}, {0x10FFFF, -1}, {0, -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(decimal_digit_value(c.c), c.value) << std::hex << static_cast<std::uint32_t>(c.c);
}

// The result loses its plus sign, underscores and leading zeros, and zero never keeps a minus.
// Scripts may be mixed: a minus, full-width 0 and 5, an underscore and Arabic-Indic 7 give -57.
TEST(ParseIntegerText, Accepted) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"5", "5"},
      {"-12", "-12"},
      {"+7", "7"},
      {"007", "7"},
      {"0", "0"},
      {"-0", "0"},
      {"-000", "0"},
      {"1_000_000", "1000000"},
      {" \t\n5\r\x0b\x0c", "5"},
      {utf8(0x3000) + "12" + utf8(0xA0) + utf8(0x2028), "12"},
      {utf8(0x85) + utf8(0x1680) + utf8(0x2000) + "3" + utf8(0x200A) + utf8(0x202F) + utf8(0x205F),
       "3"},
      {fw5, "5"},
      {"-" + fw0 + fw5 + "_" + ar7, "-57"},
      {dev3 + "2" + bold9, "329"},
      {"123456789012345678901234567890", "123456789012345678901234567890"},
      {"-00099999999999999999999", "-99999999999999999999"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_integer_text(c.in), c.out) << c.in;
}

// Only digits may come from other scripts; the signs must be ASCII. An underscore needs a digit on
// both sides, so a leading, trailing or doubled one is refused.
TEST(ParseIntegerText, Refused) {
  const std::string refused[] = {
      "",
      "   ",
      "5.0",
      "0x10",
      "1__0",
      "_1",
      "1_",
      "+-1",
      "--1",
      "- 1",
      "1 2",
      utf8(0xFF0D) + "5",  // full-width minus
      utf8(0xFF0B) + "5",  // full-width plus
      utf8(0x1C) + "5",    // separators are not white space around a number
      "5" + utf8(0x1F),
      utf8(0x200B) + "5",  // zero-width space
      "1e3",
      "五",
      "²",
      "inf",
      "5\xC3",
  };
  for (const auto& text : refused)
    EXPECT_EQ(parse_integer_text(text), std::nullopt) << testing::PrintToString(text);
}

// Long inputs show that digits and exponent must be weighed together: 1 with 400 zeros and e-50 is
// 1e350, which overflows to infinity, while a 1 in decimal place 401 with e+400 is 0.1. The two
// 2.47e-324 cases lie on either side of half the smallest double, so one rounds up to it and the
// other down to zero.
TEST(ParseFloatText, Accepted) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string in;
    double out;
  } cases[] = {
      {"12.50", 12.5},
      {"12", 12.0},
      {"5.", 5.0},
      {".5", 0.5},
      {"-.5", -0.5},
      {"+1.5", 1.5},
      {"1e16", 1e16},
      {"1E-5", 1e-5},
      {"1.5e+300", 1.5e300},
      {"1_000.000_5", 1000.0005},
      {"1e1_0", 1e10},
      {"0.1", 0.1},
      {"-0", -0.0},
      {"007.5", 7.5},
      {"9007199254740993", 9007199254740992.0},  // a tie goes to the even neighbour
      {"9007199254740995", 9007199254740996.0},
      {"1e23", 1e23},
      {"2.4703282292062328e-324", 5e-324},
      {"2.4703282292062327e-324", 0.0},
      {"1e400", inf},
      {"-1e400", -inf},
      {"1e-400", 0.0},
      {"1" + std::string(400, '0') + "e-50", inf},
      {"0." + std::string(400, '0') + "1e+0000000400", 0.1},
      {"0e99999999999", 0.0},
      {"inf", inf},
      {"-Infinity", -inf},
      {"+INF", inf},
      {"iNfInItY", inf},
      {" \t12.5\n", 12.5},
      {utf8(0x3000) + fw5 + "." + fw5 + utf8(0x3000), 5.5},
      {ar7 + "e" + utf8(0x0662), 700.0},
      {dev3 + "_" + dev3 + ".25", 33.25},
  };
  for (const auto& c : cases) {
    const auto got = parse_float_text(c.in);
    // Stops here on a refusal, because the lines below read the optional.
    ASSERT_TRUE(got.has_value()) << c.in;
    EXPECT_EQ(*got, c.out) << c.in;
    // Equality treats -0.0 and 0.0 as the same, so the sign is compared separately.
    EXPECT_EQ(std::signbit(*got), std::signbit(c.out)) << c.in;
  }
  // NaN equals nothing, itself included, so it cannot stand in the table. A refused text becomes 0
  // and fails the check.
  for (const char* nan : {"nan", "NaN", "-nan", "+NAN", " nan "})
    EXPECT_TRUE(std::isnan(parse_float_text(nan).value_or(0))) << nan;
}

// The decimal point must be the ASCII one, and an underscore may not touch the point, the exponent
// letter or either end of the number.
TEST(ParseFloatText, Refused) {
  const std::string refused[] = {
      "",
      " ",
      ".",
      "-",
      "+.",
      "e5",
      ".e5",
      "1e",
      "1e+",
      "1e5.5",
      "12,5",
      "0x10",
      "12" + utf8(0xFF0E) + "5",  // full-width full stop
      "1__0",
      "1_.5",
      "1._5",
      "_1.5",
      "1.5_",
      "1_e5",
      "1e_5",
      "1.2.3",
      "abc",
      "infinit",
      "infinityy",
      "nan1",
      "- inf",
      "--1",
      utf8(0x1C) + "1.5",
      "1.5" + utf8(0x1E),
      utf8(0xFF0D) + "1.5",
      "1.5f",
      "1d5",
  };
  for (const auto& text : refused)
    EXPECT_EQ(parse_float_text(text), std::nullopt) << testing::PrintToString(text);
}

// The fraction is cut towards zero, so -12.7 gives -12 and -0.9 gives 0 without a sign. The digits
// are those of the stored double, not of the literal: 9007199254740993.0 is already rounded to
// ...992 before the call, and 1e300 is not a round number in binary.
TEST(TruncatedDecimal, ExactIntegerPart) {
  struct Case {
    double value;
    std::string text;
  } cases[] = {
      {12.7, "12"},
      {-12.7, "-12"},
      {0.9, "0"},
      {-0.9, "0"},
      {-0.0, "0"},
      {5e-324, "0"},
      {1.0, "1"},
      {9007199254740993.0, "9007199254740992"},
      {9223372036854775808.0, "9223372036854775808"},
      {-1.5e20, "-150000000000000000000"},
      {1e300,
       "1000000000000000052504760255204420248704468581108159154915854115511802457988908195786371"
       "375080447864043704443832883878176942523235360430575644792184786706982848387200926575803737"
       "830233794788090059368953234970799945081119038967640880074652742780142494579258788820056842"
       "838115669472196386865459400540160"},
      {std::numeric_limits<double>::max(),
       "179769313486231570814527423731704356798070567525844996598917476803157260780028538760589558"
       "632766878171540458953514382464234321326889464182768467546703537516986049910576551282076245"
       "490090389328944075868508455133942304583236903222948165808559332123348274797826204144723168"
       "738177180919299881250404026184124858368"},
  };
  for (const auto& c : cases) EXPECT_EQ(truncated_decimal(c.value), c.text) << c.value;
  // NaN and the infinities have no whole part to write, so they must throw.
  EXPECT_THROW(truncated_decimal(std::nan("")), std::invalid_argument);
  EXPECT_THROW(truncated_decimal(-std::numeric_limits<double>::infinity()), std::invalid_argument);
}

}  // namespace
