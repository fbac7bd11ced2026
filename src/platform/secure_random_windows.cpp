#include <windows.h>
// bcrypt.h needs the types of windows.h first.
#include <bcrypt.h>

#include <stdexcept>

#include "platform/secure_random.hpp"

namespace selvod::platform {

void secure_random_bytes(std::span<unsigned char> out) {
  while (!out.empty()) {
    const ULONG piece = out.size() > 0x40000000 ? 0x40000000 : static_cast<ULONG>(out.size());
    // The system-preferred generator: no provider handle to open or leak.
    if (BCryptGenRandom(nullptr, out.data(), piece, BCRYPT_USE_SYSTEM_PREFERRED_RNG) < 0)
      throw std::runtime_error("the secure random source is unavailable");
    out = out.subspan(piece);
  }
}

}  // namespace selvod::platform
