#pragma once
// Lower-case hex text of raw bytes; shared by the digest implementations.
#include <cstddef>
#include <string>

#include "formats/hex.hpp"

namespace selvod::platform::detail {

inline std::string to_hex(const unsigned char* bytes, std::size_t size) {
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) formats::append_hex_byte(out, bytes[i]);
  return out;
}

}  // namespace selvod::platform::detail
