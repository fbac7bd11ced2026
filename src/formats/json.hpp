#pragma once
// The one JSON writer of the system, and the reader of peers' messages.
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "formats/value.hpp"

namespace selvod::formats {

struct JsonError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One line; members in insertion order; ", " and ": "; non-ASCII unescaped;
// floats in the shortest round-trip form, NaN/Infinity/-Infinity bare.
// A date or time anywhere in the value, or a text that is not UTF-8 (an unpaired
// surrogate read from a JSON escape), throws JsonError.
std::string write_json(const Value& value);

// Parses one JSON text; objects keep member order, a repeated key keeps its
// first place and takes the last value. Texts are decoded as decode_json_text
// says. Throws JsonError.
Value read_json(std::string_view text);

// A JSON value kept as its checked source text: a large message is held once,
// as it came, and written out again in the system's form only when sent.
// It views the source, which must outlive it.
class RawJson {
 public:
  enum class Kind { null, boolean, number, text, array, object };

  RawJson(Kind kind, std::string_view source) : kind_(kind), source_(source) {}

  Kind kind() const { return kind_; }
  std::string_view source() const { return source_; }
  // A text value's characters, escapes decoded (an unpaired surrogate kept as
  // WTF-8); throws JsonError for other kinds.
  std::string text() const;
  Value value() const { return read_json(source_); }

 private:
  Kind kind_;
  std::string_view source_;
};

// Writes a checked value in the form write_json gives its tree, without making
// the tree. `omitted_key` leaves that member out of a top-level object.
std::string write_json(const RawJson& value, std::string_view omitted_key = {});

// Checks `text` as one JSON value. For an object, gives the last value under each
// of `names` (nothing for a name it lacks); for any other value, nothing at all.
std::optional<std::vector<std::optional<RawJson>>> read_json_members(
    std::string_view text, std::span<const std::string_view> names);

// One JSON object in the form of write_json, member by member.
class JsonObjectWriter {
 public:
  JsonObjectWriter& member(std::string_view key, const Value& value);
  JsonObjectWriter& member(std::string_view key, const RawJson& value);
  std::string text();

 private:
  std::string out_ = "{";
};

}  // namespace selvod::formats
