#pragma once
// The server key `token`: drawn at every start, held in memory only.
#include <cstddef>
#include <functional>
#include <span>
#include <string>

namespace selvod::storefront {

inline constexpr std::size_t server_key_length = 32;

// 32 characters, each uniform over the ASCII digits and letters, from the
// system's secure random source.
std::string draw_server_key();

// The same over any byte source (tests feed fixed bytes). Bytes past the largest
// multiple of 62 are drawn again, so no character is more likely than another.
std::string draw_server_key(const std::function<void(std::span<unsigned char>)>& random_bytes);

}  // namespace selvod::storefront
