#pragma once
// Hex digits both ways: the lower-case digits every written form uses, and the
// value of a digit of either case as escapes and percent-encodings give them.
#include <string>
#include <string_view>

namespace selvod::formats {

inline constexpr char hex_digits[] = "0123456789abcdef";

// Two lower-case digits for `byte`.
inline void append_hex_byte(std::string& out, unsigned char byte) {
  out += hex_digits[byte >> 4];
  out += hex_digits[byte & 0xF];
}

// 0 to 15, or -1 for a character that is not a hex digit.
constexpr int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of the four hex digits at `at`, already checked to be digits (a \u escape).
constexpr unsigned hex4_value(std::string_view text, std::size_t at) {
  unsigned v = 0;
  for (std::size_t k = 0; k < 4; ++k) v = v * 16 + static_cast<unsigned>(hex_value(text[at + k]));
  return v;
}

}  // namespace selvod::formats
