#pragma once
// Lower-case hex text of raw bytes; shared by the digest implementations.
#include <cstddef>
#include <string>

namespace selvod::platform::detail {

inline std::string to_hex(const unsigned char* bytes, std::size_t size) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out(size * 2, '0');
  for (std::size_t i = 0; i < size; ++i) {
    out[2 * i] = digits[bytes[i] >> 4];
    out[2 * i + 1] = digits[bytes[i] & 0xf];
  }
  return out;
}

}  // namespace selvod::platform::detail
