/*
 * Turns random bytes into key characters by rejection: bytes outside the even range are skipped,
 * the rest pick a digit or letter by remainder, and fresh batches are drawn until the key is full.
 * The overload without arguments feeds in the platform's source.
 */
#include "storefront/server_key.hpp"

#include <array>
#include <string_view>

#include "platform/secure_random.hpp"

namespace selvod::storefront {
namespace {

constexpr std::string_view alphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
static_assert(alphabet.size() == 62);
// 248 = 4 * 62: bytes below it map evenly onto the alphabet.
constexpr unsigned even_limit = 256 / alphabet.size() * alphabet.size();

}  // namespace

std::string draw_server_key(const std::function<void(std::span<unsigned char>)>& random_bytes) {
  std::string key;
  key.reserve(server_key_length);
  std::array<unsigned char, 64> bytes;
  while (key.size() < server_key_length) {
    random_bytes(bytes);
    for (unsigned char b : bytes) {
      // Drops 248 to 255, which leaves each character four byte values, such as 0, 62, 124 and 186
      // for '0'.
      if (b >= even_limit) continue;
      key += alphabet[b % alphabet.size()];
      if (key.size() == server_key_length) break;
    }
  }
  return key;
}

std::string draw_server_key() {
  return draw_server_key(platform::secure_random_bytes);
}

}  // namespace selvod::storefront
