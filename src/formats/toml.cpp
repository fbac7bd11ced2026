// TOML 1.0.0 into the ordered value tree, in one pass over the text. Tables are
// filled in document order; each key's place is indexed by its path, so a
// definition twice or an extension of a closed table is found without a walk.
#include "formats/toml.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "formats/hex.hpp"
#include "formats/text.hpp"
#include "formats/toml_integer.hpp"

namespace selvod::formats {

namespace {

// Bounds the recursion of value(), array() and inline_table(), so that a long run of brackets ends
// in an error and not in an exhausted stack.
constexpr std::size_t max_depth = 256;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_bare(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-';
}
// A control character that no string or comment may hold (tab aside).
bool is_control(unsigned char c) {
  return (c < 0x20 && c != '\t') || c == 0x7F;
}

// A single-use cursor parser: p_ moves forward through s_, and each method starts at p_ and leaves
// it after what it consumed. root_ holds the tree, and nodes_ records for each path where its
// entry lies and how it came about. Errors leave as TomlError, so no partial tree is returned.
class Reader {
 public:
  explicit Reader(std::string_view text) : s_(text) {}

  Table run() {
    if (s_.starts_with("\xEF\xBB\xBF"))
      fail_at(0, "a byte-order mark at the start of the document is not allowed");
    // With lone CRs ruled out here, the scanning code can stop at any CR and rely on
    // take_newline() to consume it together with its LF.
    for (std::size_t i = s_.find('\r'); i != std::string_view::npos; i = s_.find('\r', i + 1))
      if (i + 1 == s_.size() || s_[i + 1] != '\n')
        fail_at(i, "a carriage return must be followed by a line feed");
    // Checked once for the whole text, so the string readers can copy bytes above 0x7F one at a
    // time without decoding them.
    if (std::size_t bad = invalid_utf8_offset(s_); bad != std::string_view::npos)
      fail_at(bad, "not valid UTF-8");
    // Points into the tree. It survives key_value(), which grows the table it points to but does
    // not move that table; header() can move tables, and so returns a fresh pointer found from
    // root_.
    Table* current = &root_;
    std::string path;
    std::size_t level = 0;
    while (true) {
      skip_blanks();
      if (at_end()) break;
      if (peek() == '[') {
        current = header(path, level);
      } else if (peek() != '#' && peek() != '\n' && peek() != '\r') {
        key_value(*current, path, level);
      }
      line_end();
    }
    return std::move(root_);
  }

 private:
  // How a path came about: implicit for a parent that a header named only in passing, defined for
  // a table with its own [header], dotted for one made by a dotted key, sealed for an inline
  // table, table_array for [[...]]. Scalars and plain arrays carry no flag, which is what keeps
  // headers from extending them.
  enum Flag : unsigned char { implicit = 1, defined = 2, dotted = 4, sealed = 8, table_array = 16 };

  // Line and column are counted from the start of the text only when an error is raised, so
  // parsing carries no counters. Columns count characters, not bytes: in "é x" the x lies at byte
  // offset 3 but is reported as column 3, because the second byte of é adds nothing.
  [[noreturn]] void fail_at(std::size_t offset, std::string_view reason) const {
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < offset && i < s_.size(); ++i) {
      const auto b = static_cast<unsigned char>(s_[i]);
      if (b == '\n')
        ++line, column = 1;
      else if ((b & 0xC0) != 0x80)
        ++column;
    }
    throw TomlError("line " + std::to_string(line) + ", column " + std::to_string(column) + ": " +
                    std::string(reason));
  }
  [[noreturn]] void fail(std::string_view reason) const { fail_at(p_, reason); }

  bool at_end() const { return p_ >= s_.size(); }
  // Gives '\0' past the end, which a real NUL in the text also gives; callers for whom the
  // difference matters ask at_end() as well.
  char peek(std::size_t ahead = 0) const { return p_ + ahead < s_.size() ? s_[p_ + ahead] : '\0'; }
  bool take(char c) {
    if (peek() != c || at_end()) return false;
    ++p_;
    return true;
  }
  bool take(std::string_view text) {
    if (!s_.substr(p_).starts_with(text)) return false;
    p_ += text.size();
    return true;
  }
  void expect(char c, std::string_view what) {
    if (!take(c)) fail("expected " + std::string(what));
  }
  void skip_blanks() {
    while (peek() == ' ' || peek() == '\t') ++p_;
  }
  bool take_newline() { return take('\n') || take("\r\n"); }
  void skip_comment() {
    if (peek() != '#') return;
    for (; !at_end() && s_[p_] != '\n' && s_[p_] != '\r'; ++p_)
      if (is_control(static_cast<unsigned char>(s_[p_]))) fail("a control character in a comment");
  }
  // Blanks, comments and line ends between the elements of an array.
  void skip_space() {
    while (true) {
      skip_blanks();
      skip_comment();
      if (!take_newline()) return;
    }
  }
  void line_end() {
    skip_blanks();
    skip_comment();
    if (!at_end() && !take_newline()) fail("expected the end of the line");
  }

  // The length prefix keeps paths unambiguous whatever a quoted key contains: the single key "a.b"
  // gives "3:a.b", while a.b gives "1:a1:b".
  static std::string child_path(const std::string& path, std::string_view key) {
    return path + std::to_string(key.size()) + ':' + std::string(key);
  }
  // The '#' cannot be confused with a key, whose part begins with a digit. The first element of a
  // becomes "1:a#0;", so equal keys in different elements do not clash.
  static std::string element_path(const std::string& path, std::size_t index) {
    return path + '#' + std::to_string(index) + ';';
  }
  // Every key's entry is found again by its path, not by a walk over its table.
  unsigned char& flags(const std::string& path) { return nodes_[path].flags; }
  // `t` must be the table that directly holds the entry of `path`, since the stored index counts
  // within it. An index is kept and not a pointer, because tables move when the vector around them
  // grows or a finished value is moved into place.
  Value* child(Table& t, const std::string& path) {
    const auto it = nodes_.find(path);
    return it == nodes_.end() ? nullptr : &(t.begin() + it->second.index)->value;
  }
  Value& add(Table& t, const std::string& path, std::string key, Value value, unsigned char flag) {
    Node& node = nodes_[path];
    // Taken before the append, so it is the slot that the new entry will get. It stays right
    // because the reader only appends and never erases.
    node.index = t.size();
    // Adds to the flags and does not overwrite them: inline_table() has already sealed this path
    // by the time its table is added with flag 0.
    node.flags |= flag;
    return t.append(std::move(key), std::move(value));
  }
  void check_level(std::size_t level) const {
    if (level > max_depth)
      fail("tables and arrays are nested deeper than " + std::to_string(max_depth) + " levels");
  }

  // --- keys
  std::vector<std::string> key() {
    // Returns at least one part. Blanks around the dots are dropped, and dots inside quotes do not
    // split: a . "b.c" gives a and b.c, while the bare 3.14 gives 3 and 14.
    std::vector<std::string> parts;
    while (true) {
      skip_blanks();
      if (peek() == '"') {
        // Tested before basic_string(), which would read the first two quotes as an empty key and
        // leave the third to cause a less fitting error.
        if (take(R"(""")")) fail("a key cannot be a multi-line string");
        parts.push_back(basic_string());
      } else if (peek() == '\'') {
        if (take("'''")) fail("a key cannot be a multi-line string");
        parts.push_back(literal_string());
      } else {
        const std::size_t start = p_;
        while (is_bare(peek())) ++p_;
        if (p_ == start) fail("expected a key");
        parts.emplace_back(s_.substr(start, p_ - start));
      }
      skip_blanks();
      if (!take('.')) return parts;
    }
  }

  // [a.b] or [[a.b]]: the table that the lines below fill.
  Table* header(std::string& path, std::size_t& level) {
    // Kept so that errors about the header point at its bracket and not at the place where reading
    // stopped.
    const std::size_t start = p_;
    ++p_;
    const bool array = take('[');
    const std::vector<std::string> parts = key();
    if (!take(']') || (array && !take(']'))) fail("expected the end of the table header");
    Table* t = &root_;
    // Headers name their table from the root, so the place left by the previous header is dropped.
    path.clear();
    level = 0;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
      path = child_path(path, parts[i]);
      check_level(++level);
      Value* v = child(*t, path);
      // A missing parent is created as implicit, which lets its own header follow later: after
      // [a.b], a single [a] is still accepted.
      if (!v) v = &add(*t, path, parts[i], Table{}, implicit);
      if (auto* table = v->get_if<Table>()) {
        if (flags(path) & sealed) fail_at(start, "an inline table cannot be extended");
        t = table;
      } else if (auto* elements = v->get_if<Array>(); elements && (flags(path) & table_array)) {
        // A header that passes through an array of tables means its latest element: after two
        // [[a]], [a.b] belongs to a#1. The array is never empty here, as the code below adds the
        // first element right after creating it.
        path = element_path(path, elements->size() - 1);
        check_level(++level);
        t = elements->back().get_if<Table>();
      } else {
        fail_at(start, "the key " + parts[i] + " is not a table");
      }
    }
    const std::string& last = parts.back();
    path = child_path(path, last);
    check_level(++level);
    Value* v = child(*t, path);
    if (array) {
      if (!v) v = &add(*t, path, last, Array{}, table_array);
      auto* elements = v->get_if<Array>();
      if (!elements || !(flags(path) & table_array))
        fail_at(start, "the key " + last + " is not an array of tables");
      // The size before the push is the index of the element about to be added.
      path = element_path(path, elements->size());
      check_level(++level);
      elements->push_back(Table{});
      return elements->back().get_if<Table>();
    }
    if (!v) return add(*t, path, last, Table{}, defined).get_if<Table>();
    auto* table = v->get_if<Table>();
    unsigned char& f = flags(path);
    // Only a table that is purely implicit may still be defined. One with its own header, one made
    // by a dotted key and an inline table all fail, as does anything that is not a table.
    if (!table || f != implicit) fail_at(start, "the table " + last + " is defined twice");
    f = defined;
    return table;
  }

  // key = value into `t`, whose place is `path` at `level`.
  void key_value(Table& t, const std::string& path, std::size_t level) {
    const std::size_t start = p_;
    const std::vector<std::string> parts = key();
    expect('=', "= after the key");
    skip_blanks();
    Table* into = &t;
    std::string at = path;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
      at = child_path(at, parts[i]);
      check_level(++level);
      Value* v = child(*into, at);
      if (!v) v = &add(*into, at, parts[i], Table{}, dotted);
      auto* table = v->get_if<Table>();
      // A dotted key may only pass through tables that dotted keys made. After [a.b], the lines
      // [a] and b.c = 1 fail here, because b carries defined and not dotted.
      if (!table || flags(at) != dotted)
        fail_at(start, "the key " + parts[i] + " is defined twice");
      into = table;
    }
    const std::string& last = parts.back();
    at = child_path(at, last);
    // Must come before value(), since reading an inline table creates the node of this same path
    // and would make each one look like a duplicate.
    if (nodes_.contains(at)) fail_at(start, "the key " + last + " is defined twice");
    // The value is built apart from the tree and added when complete, so `into` stays valid while
    // nested tables are read.
    Value v = value(at, level);
    add(*into, at, last, std::move(v), 0);
  }

  // --- values
  Value value(const std::string& path, std::size_t level) {
    switch (peek()) {
      case '"':
        // On success take() has consumed all three opening quotes, as multi_line() expects.
        // Otherwise nothing was consumed, and basic_string() skips its single quote itself.
        return take(R"(""")") ? multi_line('"') : basic_string();
      case '\'':
        return take("'''") ? multi_line('\'') : literal_string();
      case '[':
        return array(path, level + 1);
      case '{':
        return inline_table(path, level + 1);
      default:
        break;
    }
    // Matches a prefix only. For truex the rest, x, is turned down by the caller, which expects a
    // separator or the end of the line.
    if (take("true")) return true;
    if (take("false")) return false;
    return number_or_moment();
  }

  Value array(const std::string& path, std::size_t level) {
    check_level(level);
    ++p_;
    Array out;
    while (true) {
      skip_space();
      // Also reached after a comma, which is how [1, 2, ] gets its permitted trailing comma; [,]
      // fails in value() for lack of an element.
      if (take(']')) return out;
      // Only a container needs its place for the keys within.
      const bool nested = peek() == '[' || peek() == '{';
      out.push_back(value(nested ? element_path(path, out.size()) : path, level));
      skip_space();
      if (take(']')) return out;
      expect(',', ", or ] in the array");
    }
  }

  Value inline_table(const std::string& path, std::size_t level) {
    check_level(level);
    ++p_;
    Table out;
    skip_blanks();
    if (!take('}')) {
      while (true) {
        // No check for } follows a comma, so a trailing comma fails in key(). Only blanks are
        // skipped between members, so a line end there is an error too.
        key_value(out, path, level);
        skip_blanks();
        if (take('}')) break;
        expect(',', ", or } in the inline table");
      }
    }
    // One seal closes everything inside: a later header or dotted key must pass through this path
    // to reach a nested table, and is stopped here.
    flags(path) = sealed;
    return out;
  }

  // --- strings
  // After a backslash in a basic string.
  void escape(std::string& out) {
    const std::size_t start = p_ - 1;
    const char c = peek();
    // May step past the end when the text stops at the backslash; the '\0' from peek() then falls
    // to the default case, which throws.
    ++p_;
    switch (c) {
      case 'b':
        out += '\b';
        return;
      case 't':
        out += '\t';
        return;
      case 'n':
        out += '\n';
        return;
      case 'f':
        out += '\f';
        return;
      case 'r':
        out += '\r';
        return;
      case '"':
        out += '"';
        return;
      case '\\':
        out += '\\';
        return;
      case 'u':
      case 'U': {
        const std::size_t n = c == 'u' ? 4 : 8;
        char32_t v = 0;
        for (std::size_t i = 0; i < n; ++i, ++p_) {
          const int d = hex_value(peek());
          if (d < 0 || at_end())
            fail_at(start, "an escape needs " + std::to_string(n) + " hex digits");
          // Eight hex digits fill exactly 32 bits, so the value cannot overflow before the range
          // check below.
          v = v * 16 + static_cast<char32_t>(d);
        }
        if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF))
          fail_at(start, "an escape that names no Unicode scalar value");
        append_utf8(out, v);
        return;
      }
      default:
        fail_at(start, "an unknown escape");
    }
  }

  std::string basic_string() {
    ++p_;
    std::string out;
    while (true) {
      if (at_end() || peek() == '\n' || peek() == '\r') fail("the string is not closed");
      const char c = s_[p_++];
      if (c == '"') return out;
      if (c == '\\') {
        escape(out);
      } else {
        if (is_control(static_cast<unsigned char>(c)))
          fail_at(p_ - 1, "a control character in a string");
        out += c;
      }
    }
  }

  std::string literal_string() {
    ++p_;
    const std::size_t start = p_;
    while (true) {
      if (at_end() || peek() == '\n' || peek() == '\r') fail("the string is not closed");
      const char c = s_[p_++];
      // p_ is already past the closing quote, hence the 1 taken off: for 'ab' at offset 0, start
      // is 1 and p_ is 4, which leaves two characters.
      if (c == '\'') return std::string(s_.substr(start, p_ - 1 - start));
      if (is_control(static_cast<unsigned char>(c)))
        fail_at(p_ - 1, "a control character in a string");
    }
  }

  // At the opening quotes' end; true when the closing ones were read.
  bool closes(char quote, std::string& out) {
    // Up to two quotes may stand directly before the closing three. A run of five adds two quotes
    // to the text; a run of one or two is no end, and the caller copies it as ordinary characters.
    std::size_t run = 0;
    while (peek(run) == quote) ++run;
    if (run < 3) return false;
    if (run > 5) fail("too many quotes at the end of a multi-line string");
    out.append(run - 3, quote);
    p_ += run;
    return true;
  }

  std::string multi_line(char quote) {
    // A line end right after the opening quotes is not part of the string.
    take_newline();
    std::string out;
    while (true) {
      if (at_end()) fail("the multi-line string is not closed");
      if (peek() == quote && closes(quote, out)) return out;
      // Read before take_newline() can move p_, because the branches below still need the
      // character.
      const char c = s_[p_];
      if (take_newline()) {
        out += '\n';
      } else if (quote == '"' && c == '\\') {
        ++p_;
        // Looks ahead without moving p_. If no line end follows the blanks, escape() must still
        // find p_ right after the backslash, both to read the character and to report the offset.
        std::size_t i = p_;
        while (i < s_.size() && (s_[i] == ' ' || s_[i] == '\t')) ++i;
        if (i < s_.size() && (s_[i] == '\n' || s_[i] == '\r')) {
          p_ = i;
          // A backslash at a line's end swallows every blank and line end up to the next other
          // character, empty lines included.
          while (take_newline() || take(' ') || take('\t')) {
          }
        } else {
          escape(out);
        }
      } else {
        if (is_control(static_cast<unsigned char>(c))) fail("a control character in a string");
        out += c;
        ++p_;
      }
    }
  }

  // --- numbers, dates and times
  std::string_view literal() {
    // Takes the longest run that could belong to a number, date or time and leaves judging it to
    // the callers. It stops at blanks, commas, closing brackets and #.
    const std::size_t start = p_;
    while (is_bare(peek()) || peek() == '+' || peek() == '.' || peek() == ':') ++p_;
    return s_.substr(start, p_ - start);
  }

  Value number_or_moment() {
    const std::size_t start = p_;
    std::string_view token = literal();
    if (token.empty()) fail("expected a value");
    const bool date = token.size() >= 10 && token[4] == '-' && token[7] == '-';
    // A space may stand in for the T between date and time, but only a digit after it shows that a
    // time follows; in "1979-05-27 # note" the date stands alone.
    if (date && token.size() == 10 && peek() == ' ' && is_digit(peek(1))) {
      ++p_;
      literal();
      token = s_.substr(start, p_ - start);
    }
    if (date || (token.size() >= 3 && token[2] == ':')) return moment(token, start);
    // Integers are tried before floats, so whole numbers stay exact and do not pass through a
    // double.
    TomlInteger integer = read_toml_integer(token);
    if (integer.kind == TomlInteger::Kind::too_long)
      fail_at(start, "an integer of more than " + std::to_string(max_integer_digits) + " digits");
    if (integer.kind == TomlInteger::Kind::read) return std::move(integer.value);
    if (auto f = float_of(token)) return *f;
    fail_at(start, "not a valid value");
  }

  static bool digits_with_underscores(std::string_view d, std::string& out) {
    // The last character must be a digit, which also keeps d[i + 1] below in range. On failure
    // `out` may hold part of the digits, so callers discard it.
    if (d.empty() || !is_digit(d.front()) || !is_digit(d.back())) return false;
    for (std::size_t i = 0; i < d.size(); ++i) {
      if (d[i] == '_') {
        if (!is_digit(d[i + 1])) return false;
      } else if (is_digit(d[i])) {
        out += d[i];
      } else {
        return false;
      }
    }
    return true;
  }

  // Checks the TOML form itself and collects a text that from_chars accepts, without underscores
  // or plus signs: +1_000.5e+3 becomes 1000.5e3.
  static std::optional<double> float_of(std::string_view t) {
    bool negative = false;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) negative = t[0] == '-', t.remove_prefix(1);
    const double sign = negative ? -1.0 : 1.0;
    if (t == "inf") return sign * std::numeric_limits<double>::infinity();
    if (t == "nan") return std::copysign(std::numeric_limits<double>::quiet_NaN(), sign);
    const std::size_t e = t.find_first_of("eE");
    std::string_view mantissa = t.substr(0, e);
    const std::size_t dot = mantissa.find('.');
    std::string text = negative ? "-" : "";
    const std::string_view whole = mantissa.substr(0, dot);
    if (!digits_with_underscores(whole, text)) return std::nullopt;
    // 0.5 passes and 03.5 does not. The exponent has no such rule, so 1e06 is accepted.
    if (whole.size() > 1 && whole[0] == '0') return std::nullopt;
    if (dot != std::string_view::npos) {
      text += '.';
      if (!digits_with_underscores(mantissa.substr(dot + 1), text)) return std::nullopt;
    } else if (e == std::string_view::npos) {
      return std::nullopt;
    }
    if (e != std::string_view::npos) {
      std::string_view exponent = t.substr(e + 1);
      text += 'e';
      if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) {
        if (exponent[0] == '-') text += '-';
        exponent.remove_prefix(1);
      }
      if (!digits_with_underscores(exponent, text)) return std::nullopt;
    }
    // from_chars leaves v unchanged when the result is out of range, so without the strtod call
    // below 1e400 would come out as 0 and not as infinity.
    double v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    // Out of range: infinity or zero with the number's sign, as strtod gives them
    // (the text is plain ASCII digits, so the locale plays no part).
    if (r.ec == std::errc::result_out_of_range) v = std::strtod(text.c_str(), nullptr);
    return v;
  }

  // Two-digit fields at fixed places; -1 when not digits.
  static int field(std::string_view t, std::size_t at, std::size_t n) {
    // Fields beyond the end also give -1, so moment() can read them before it has checked the
    // length.
    if (at + n > t.size()) return -1;
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
      if (!is_digit(t[i])) return -1;
      v = v * 10 + (t[i] - '0');
    }
    return v;
  }

  Value moment(std::string_view t, std::size_t start) {
    // Never returns, since fail_at() throws; the Value return type only lets it stand in a return
    // statement.
    auto bad = [&]() -> Value { fail_at(start, "not a valid date or time"); };
    LocalDate date;
    std::size_t at = 0;
    const bool has_date = t.size() >= 10 && t[4] == '-' && t[7] == '-';
    if (has_date) {
      date = {field(t, 0, 4), field(t, 5, 2), field(t, 8, 2)};
      if (date.year < 0 || date.month < 1 || date.month > 12 || date.day < 1) return bad();
      static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
      const bool leap = (date.year % 4 == 0 && date.year % 100 != 0) || date.year % 400 == 0;
      // The month was checked above, so the index is in range. 2024-02-29 passes with 28 + 1,
      // while 1900-02-29 fails because 1900 is divisible by 100 but not by 400.
      if (date.day > days[date.month - 1] + (date.month == 2 && leap)) return bad();
      if (t.size() == 10) return date;
      if (t[10] != 'T' && t[10] != 't' && t[10] != ' ') return bad();
      at = 11;
    }
    LocalTime time{field(t, at, 2), field(t, at + 3, 2), field(t, at + 6, 2), 0};
    // The length is tested first, so the separators are read only when all eight characters exist.
    // Second 60 is let through for leap seconds.
    if (t.size() < at + 8 || t[at + 2] != ':' || t[at + 5] != ':' || time.hour < 0 ||
        time.hour > 23 || time.minute < 0 || time.minute > 59 || time.second < 0 ||
        time.second > 60)
      return bad();
    at += 8;
    if (at < t.size() && t[at] == '.') {
      std::size_t digits = 0;
      // Digits after the ninth are read but dropped, so the value is cut off, not rounded, and
      // fits 32 bits. The loop further down scales short fractions: .5 gives 5, then 500000000.
      for (++at; at < t.size() && is_digit(t[at]); ++at, ++digits)
        if (digits < 9)
          time.nanosecond = time.nanosecond * 10 + static_cast<std::uint32_t>(t[at] - '0');
      if (digits == 0) return bad();
      for (; digits < 9; ++digits) time.nanosecond *= 10;
    }
    // What is left decides the type: nothing means a local time or date-time, and anything more
    // must be an offset, which a time without a date cannot have.
    if (at == t.size()) return has_date ? Value(LocalDateTime{date, time}) : Value(time);
    if (!has_date) return bad();
    int offset = 0;
    if (t[at] == 'Z' || t[at] == 'z') {
      ++at;
    } else if (t[at] == '+' || t[at] == '-') {
      const int h = field(t, at + 1, 2), m = field(t, at + 4, 2);
      if (h < 0 || h > 23 || m < 0 || m > 59 || t.size() < at + 6 || t[at + 3] != ':') return bad();
      // The sign covers hours and minutes together: -05:30 gives -330. Z leaves the offset at 0.
      offset = (t[at] == '-' ? -1 : 1) * (h * 60 + m);
      at += 6;
    }
    if (at != t.size()) return bad();
    return OffsetDateTime{date, time, offset};
  }

  std::string_view s_;
  std::size_t p_ = 0;
  Table root_;
  struct Node {
    unsigned char flags = 0;
    std::size_t index = 0;  // in its table's entries
  };
  // Keyed by the paths from child_path() and element_path(). Besides the entries of tables it
  // holds the inline tables that are array elements, for which only the flags count.
  std::unordered_map<std::string, Node> nodes_;
};

}  // namespace

Table read_toml(std::string_view text) {
  // The reader only views `text`, which must live until this returns; the table owns copies of its
  // keys and strings.
  return Reader(text).run();
}

}  // namespace selvod::formats
