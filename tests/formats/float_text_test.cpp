/*
 * Checks float_text from two sides: a table of exact texts, then a round trip that turns random
 * bit patterns into text and back. The table fixes where the exponent form takes over, since 1e15
 * is written out but 1e16 is not, and 0.0001 is but 0.00001 is not.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "formats/numbers.hpp"

namespace {

using selvod::formats::float_text;

TEST(FloatText, Examples) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {12.5, "12.5"},
      {10, "10.0"},
      {1.1, "1.1"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {1.5e-7, "1.5e-07"},
      {1.5e300, "1.5e+300"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {std::nan(""), "nan"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {2.0, "2.0"},
      {-12.75, "-12.75"},
      {123456789012345.6, "123456789012345.6"},
      {9999999999999998.0, "9999999999999998.0"},
      {0.00012, "0.00012"},
      {-0.000099, "-9.9e-05"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {1e100, "1e+100"},
      {1.2345e-100, "1.2345e-100"},
  };
  for (const auto& c : cases) EXPECT_EQ(float_text(c.value), c.text) << c.text;
}

TEST(FloatText, ReadsBackAsTheSameDouble) {
  // A fixed seed gives the same patterns on every run, so a failure can be repeated.
  std::mt19937_64 random(12345);
  for (int i = 0; i < 20000; ++i) {
    const std::uint64_t bits = random();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    // NaN would fail the equality below even if read back correctly.
    if (!std::isfinite(value)) continue;
    const std::string text = float_text(value);
    double back = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), back);
    ASSERT_EQ(r.ptr, text.data() + text.size()) << text;
    ASSERT_EQ(back, value) << text;
    // A point or an exponent keeps the text from being read back as an integer.
    ASSERT_NE(text.find_first_of(".e"), std::string::npos) << text;
  }
}

}  // namespace
