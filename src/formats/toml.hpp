#pragma once
// TOML 1.0.0 documents into the ordered value tree.
#include <stdexcept>
#include <string_view>

#include "formats/value.hpp"

namespace selvod::formats {

// what() reads "line L, column C: <reason>".
struct TomlError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Keys keep the order in which the document defines them; integers of any width
// stay exact (std::int64_t when they fit, else BigInt). A leading byte-order
// mark, a lone CR, nesting deeper than 256 levels or an integer of more than
// max_integer_digits digits make the document invalid.
Table read_toml(std::string_view text);

}  // namespace selvod::formats
