/*
 * Fills the span from OpenSSL's generator in pieces, because RAND_bytes takes an int length; an
 * empty span returns without a call.
 */
#include "platform/secure_random.hpp"

#include <openssl/rand.h>

#include <climits>
#include <stdexcept>

namespace selvod::platform {

void secure_random_bytes(std::span<unsigned char> out) {
  while (!out.empty()) {
    const int piece = out.size() > INT_MAX ? INT_MAX : static_cast<int>(out.size());
    // After a throw part of the buffer may be unfilled, so its contents must not be used.
    if (RAND_bytes(out.data(), piece) != 1)
      throw std::runtime_error("the secure random source is unavailable");
    out = out.subspan(static_cast<std::size_t>(piece));
  }
}

}  // namespace selvod::platform
