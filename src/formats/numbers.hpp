#pragma once
// Numbers to and from text.
#include <optional>
#include <string>
#include <string_view>

#include "formats/value.hpp"

namespace selvod::formats {

// The shortest text that reads back as the same double: positional for decimal
// exponents -4..15 ("10.0", "0.0001"), else exponent form ("1e+16", "1e-05");
// "nan", "inf", "-inf".
std::string float_text(double value);

// A decimal integer of any width: surrounding white space (the strip set less
// U+001C..U+001F), optional sign, digits of any script with single underscores
// between them. Returns canonical decimal text ("-12", "0"), or nullopt.
std::optional<std::string> parse_integer_text(std::string_view text);

// A decimal float, or inf/infinity/nan in any case, with the same white space,
// sign, digit and underscore rules; correctly rounded. nullopt when not a number.
std::optional<double> parse_float_text(std::string_view text);

// Canonical decimal text as std::int64_t when it fits, else as BigInt.
Value integer_value(std::string decimal);

// The exact integer part of a finite double as canonical decimal text.
std::string truncated_decimal(double value);

// The value of a Unicode decimal digit (category Nd), or -1.
int decimal_digit_value(char32_t c);

}  // namespace selvod::formats
