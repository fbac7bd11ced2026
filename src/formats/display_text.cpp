/*
 * Turns a value into readable text by visiting its kind with Display, which appends to one shared
 * string. Arrays and tables visit their elements with a new Display on the same string, marked as
 * nested. That mark matters to texts alone: bare at the top, quoted inside a container.
 */
#include "formats/display_text.hpp"

#include <cstdio>
#include <cstdlib>
#include <variant>

#include "formats/hex.hpp"
#include "formats/numbers.hpp"

namespace selvod::formats {

namespace {

std::string two(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", n);
  return buf;
}

std::string date_text(const LocalDate& d) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
  return buf;
}

std::string time_text(const LocalTime& t) {
  std::string out = two(t.hour) + ":" + two(t.minute) + ":" + two(t.second);
  if (t.nanosecond != 0) {
    // Nine padded digits, then trailing zeros are cut: 500000000 gives ".500000000" and then ".5".
    // As the value is not zero, the cut stops at a digit before it reaches the point.
    char buf[16];
    std::snprintf(buf, sizeof buf, ".%09u", static_cast<unsigned>(t.nanosecond));
    std::string fraction = buf;
    while (fraction.back() == '0') fraction.pop_back();
    out += fraction;
  }
  return out;
}

std::string offset_text(int minutes) {
  if (minutes == 0) return "+00:00";
  // The sign is taken apart from the division, since -30 / 60 is 0 and would lose it. For -90 the
  // magnitude is 90, giving "-01:30".
  const int magnitude = std::abs(minutes);
  return (minutes < 0 ? "-" : "+") + two(magnitude / 60) + ":" + two(magnitude % 60);
}

// Texts inside a container are quoted, so that [1, '1'] and [1, 1] differ.
void quoted(std::string& out, const std::string& s) {
  out += '\'';
  for (char ch : s) {
    // Compared as unsigned: where char is signed, the bytes of non-ASCII characters are negative
    // and would pass the test for control characters below. As it is, they go out unchanged, while
    // byte 1 becomes \x01.
    const auto c = static_cast<unsigned char>(ch);
    if (ch == '\'' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (ch == '\n') {
      out += "\\n";
    } else if (ch == '\t') {
      out += "\\t";
    } else if (ch == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      append_hex_byte(out, c);
    } else {
      out += ch;
    }
  }
  out += '\'';
}

struct Display {
  std::string& out;
  bool nested;

  void operator()(const Null&) const { out += "None"; }
  void operator()(bool b) const { out += b ? "True" : "False"; }
  void operator()(std::int64_t i) const { out += std::to_string(i); }
  void operator()(const BigInt& i) const { out += i.decimal; }
  void operator()(double d) const { out += float_text(d); }
  void operator()(const std::string& s) const {
    if (nested)
      quoted(out, s);
    else
      out += s;
  }
  void operator()(const LocalDate& d) const { out += date_text(d); }
  void operator()(const LocalTime& t) const { out += time_text(t); }
  void operator()(const LocalDateTime& dt) const {
    out += date_text(dt.date) + " " + time_text(dt.time);
  }
  // The offset follows the time with no space, and a zero offset is still written, as "+00:00".
  void operator()(const OffsetDateTime& dt) const {
    out += date_text(dt.date) + " " + time_text(dt.time) + offset_text(dt.offset_minutes);
  }
  void operator()(const Array& array) const {
    out += '[';
    for (std::size_t i = 0; i < array.size(); ++i) {
      if (i > 0) out += ", ";
      std::visit(Display{out, true}, array[i].data);
    }
    out += ']';
  }
  void operator()(const Table& table) const {
    out += '{';
    bool first = true;
    for (const TableEntry& entry : table) {
      if (!first) out += ", ";
      first = false;
      // Keys are quoted even in a top-level table, so a table with a = 1 shows as {'a': 1}.
      quoted(out, entry.key);
      out += ": ";
      std::visit(Display{out, true}, entry.value.data);
    }
    out += '}';
  }
};

}  // namespace

std::string display_text(const Value& value) {
  std::string out;
  std::visit(Display{out, false}, value.data);
  return out;
}

}  // namespace selvod::formats
