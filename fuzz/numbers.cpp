// Number text both ways and the stock and price rules: canonical integer text reads
// back as itself, the shortest float text reads back as the same double, and the
// rules either convert or raise std::invalid_argument.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include "formats/numbers.hpp"
#include "storefront/item_catalogue.hpp"

namespace {

using namespace selvod;

// The abort is what makes the fuzzer stop and keep the input.
[[noreturn]] void fail(const char* what, const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", what, text.c_str());
  std::abort();
}

// Takes a double to text and back and demands the same value.
void check_float(double d) {
  const std::string text = formats::float_text(d);
  const auto back = formats::parse_float_text(text);
  if (!back) fail("float text does not read back", text);
  // NaN differs even from itself, so it only has to come back as some NaN. The sign is compared
  // separately because 0.0 and -0.0 are equal under !=.
  if (std::isnan(d) ? !std::isnan(*back) : *back != d || std::signbit(*back) != std::signbit(d))
    fail("float text reads back as another value", text);
  // NaN and the infinities have no integer part to write.
  if (std::isfinite(d)) {
    const std::string whole = formats::truncated_decimal(d);
    if (formats::parse_integer_text(whole) != whole) fail("integer part is not canonical", whole);
  }
}

// Two separate try blocks, so a value refused as stock is still tried as a price.
void rules(const formats::Value& value) {
  try {
    (void)storefront::stock_value(value);
  } catch (const std::invalid_argument&) {
  }
  try {
    (void)storefront::price_text(value);
  } catch (const std::invalid_argument&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (const auto integer = formats::parse_integer_text(text)) {
    // Compares two optionals, so a second parse that gives nothing fails as well.
    if (formats::parse_integer_text(*integer) != integer)
      fail("integer text not canonical", *integer);
  }
  if (const auto d = formats::parse_float_text(text)) check_float(*d);
  rules(formats::Value(text));
  // The first eight bytes also serve as a raw double and a raw integer, which reaches NaNs and
  // extreme values that text rarely spells. memcpy is used because `data` need not be aligned.
  if (size >= 8) {
    double d;
    std::memcpy(&d, data, sizeof d);
    check_float(d);
    rules(formats::Value(d));
    std::int64_t i;
    std::memcpy(&i, data, sizeof i);
    rules(formats::Value(i));
  }
  return 0;
}
