#pragma once
// The operating system's cryptographically secure random source.
#include <cstddef>
#include <span>

namespace selvod::platform {

// Fills `out` with secure random bytes; throws when the source is unavailable.
void secure_random_bytes(std::span<unsigned char> out);

}  // namespace selvod::platform
