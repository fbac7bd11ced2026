#pragma once
// The text a value shows as where a shop owner's value is displayed or logged:
// a text unchanged, an integer in decimal, a float as float_text ("2.0"),
// true/false as "True"/"False", null as "None"; other kinds as readable text.
#include <string>

#include "formats/value.hpp"

namespace selvod::formats {

std::string display_text(const Value& value);

}  // namespace selvod::formats
