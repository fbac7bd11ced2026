#pragma once
// The one JSON writer of the system, and the reader of peers' messages.
#include <stdexcept>
#include <string>
#include <string_view>

#include "formats/value.hpp"

namespace selvod::formats {

struct JsonError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One line; members in insertion order; ", " and ": "; non-ASCII unescaped;
// floats in the shortest round-trip form, NaN/Infinity/-Infinity bare.
// A date or time anywhere in the value throws JsonError.
std::string write_json(const Value& value);

// Parses one JSON text; objects keep member order. Throws JsonError.
Value read_json(std::string_view text);

}  // namespace selvod::formats
