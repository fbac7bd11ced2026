#pragma once
// TOML integer literals of any width: "-1_000", "0xdead_beef", "0o755", "0b1010".
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "formats/value.hpp"

namespace selvod::formats {

// More digits than this would let one literal hold the thread for long.
inline constexpr std::size_t max_integer_digits = 10000;

struct TomlInteger {
  enum class Kind { not_integer, too_long, read };
  Kind kind = Kind::not_integer;
  Value value;  // std::int64_t when it fits, else BigInt; when read
};

// `token` is the whole literal, nothing around it.
TomlInteger read_toml_integer(std::string_view token);

}  // namespace selvod::formats
