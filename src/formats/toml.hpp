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

// Keys keep the order in which the document defines them. A leading byte-order
// mark, a lone CR or nesting deeper than 256 levels make the document invalid.
Table read_toml(std::string_view text);

}  // namespace selvod::formats
