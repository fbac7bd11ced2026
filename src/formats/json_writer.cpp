/*
 * Appends a value tree to a string as JSON text. The `Value` overload of `append_json` sets up one
 * `Writer` and visits the root's variant; arrays and tables visit their parts with that same
 * object, so `out` and `path` are shared through the whole descent. Keys and strings both go
 * through `append_json_text`, which checks UTF-8 and escapes. A value with no JSON form throws
 * `JsonError`, and what was appended before a throw stays in `out`.
 */
#include <cmath>
#include <string>
#include <variant>

#include "formats/hex.hpp"
#include "formats/json.hpp"
#include "formats/json_scanner.hpp"
#include "formats/numbers.hpp"
#include "formats/text.hpp"

namespace selvod::formats {

namespace detail {

void append_json_text(std::string& out, std::string_view text) {
  // An invalid sequence would make the whole message unreadable to its peer.
  if (std::size_t bad = invalid_utf8_offset(text); bad != std::string_view::npos)
    throw JsonError(utf8_failure("a text to write as JSON", text, bad));
  // The rewriter cuts one byte off each end to get the bare escape, so the quotes must stay the
  // first and last things appended.
  out += '"';
  // Runs of bytes that need no escape go in at once.
  std::size_t plain = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    // `plain` is where the pending run starts. For a"b the quote at index 1 flushes one byte and
    // sets `plain` to 2; the `append` after the loop adds the b.
    out.append(text, plain, i - plain);
    plain = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += "\\u00";
        append_hex_byte(out, c);
    }
  }
  out.append(text, plain);
  out += '"';
}

}  // namespace detail

namespace {

using detail::append_json_text;

struct Writer {
  std::string& out;
  std::string path;  // where the writer stands, for the error text

  void operator()(const Null&) { out += "null"; }
  void operator()(bool b) { out += b ? "true" : "false"; }
  void operator()(std::int64_t i) { out += std::to_string(i); }
  void operator()(const BigInt& i) { out += i.decimal; }
  void operator()(double d) {
    // Tested before `float_text`, which spells these "nan" and "inf".
    if (std::isnan(d))
      out += "NaN";
    else if (std::isinf(d))
      out += d < 0 ? "-Infinity" : "Infinity";
    else
      out += float_text(d);
  }
  void operator()(const std::string& s) { append_json_text(out, s); }
  void operator()(const LocalDate&) { fail("a local date"); }
  void operator()(const LocalTime&) { fail("a local time"); }
  void operator()(const LocalDateTime&) { fail("a local date-time"); }
  void operator()(const OffsetDateTime&) { fail("an offset date-time"); }
  void operator()(const Array& array) {
    out += '[';
    const std::size_t path_size = path.size();
    for (std::size_t i = 0; i < array.size(); ++i) {
      if (i > 0) out += ", ";
      path += '[' + std::to_string(i) + ']';
      std::visit(*this, array[i].data);
      path.resize(path_size);
    }
    out += ']';
  }
  void operator()(const Table& table) {
    out += '{';
    const std::size_t path_size = path.size();
    // `out` may already hold the caller's text, so its length cannot tell whether a comma is due.
    bool first = true;
    for (const TableEntry& entry : table) {
      if (!first) out += ", ";
      first = false;
      append_json_text(out, entry.key);
      out += ": ";
      // No dot goes before the first key, so a nested place reads a[2].b; after each visit the
      // path is cut back to its old length.
      if (!path.empty()) path += '.';
      path += entry.key;
      std::visit(*this, entry.value.data);
      path.resize(path_size);
    }
    out += '}';
  }

  [[noreturn]] void fail(const char* kind) const {
    std::string message = std::string(kind) + " cannot be written as JSON";
    if (!path.empty()) message += " (at " + path + ")";
    throw JsonError(message);
  }
};

}  // namespace

namespace detail {

void append_json(std::string& out, const Value& value) {
  Writer writer{out, {}};
  std::visit(writer, value.data);
}

}  // namespace detail

std::string write_json(const Value& value) {
  std::string out;
  detail::append_json(out, value);
  return out;
}

}  // namespace selvod::formats
