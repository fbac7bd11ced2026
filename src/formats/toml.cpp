// The only translation unit that includes toml++. Its internal assertions stay
// off, and not by NDEBUG: under NDEBUG they become assumptions, so a typo in a
// shop owner's file could reach undefined behaviour instead of a parse error.
#undef NDEBUG
#define TOML_ASSERT(expr) static_assert(true)
#define TOML_EXCEPTIONS 1
#define TOML_ENABLE_FORMATTERS 0
#include <toml++/toml.h>
// clang-format off
#include "formats/toml.hpp"
// clang-format on

#include <algorithm>
#include <string>
#include <vector>

#include "formats/text.hpp"

namespace selvod::formats {

namespace {

constexpr std::size_t max_depth = 256;

[[noreturn]] void fail(std::size_t line, std::size_t column, std::string_view reason) {
  throw TomlError("line " + std::to_string(line) + ", column " + std::to_string(column) + ": " +
                  std::string(reason));
}

[[noreturn]] void fail_at(const toml::source_region& where, std::string_view reason) {
  fail(where.begin.line, where.begin.column, reason);
}

// Line and column (in characters) of a byte offset.
[[noreturn]] void fail_at_offset(std::string_view text, std::size_t offset,
                                 std::string_view reason) {
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b == '\n') {
      ++line;
      column = 1;
    } else if ((b & 0xC0) != 0x80) {
      ++column;
    }
  }
  fail(line, column, reason);
}

std::string nesting_reason() {
  return "tables and arrays are nested deeper than " + std::to_string(max_depth) + " levels";
}

// Characters that toml++ wrongly trims after a line-ending backslash (TOML trims
// only spaces, tabs and line ends there).
bool trimmed_by_mistake(char32_t c) {
  return c == 0xA0 || c == 0x1680 || c == 0x180E || (c >= 0x2000 && c <= 0x200B) || c == 0x202F ||
         c == 0x205F || c == 0x2060 || c == 0x3000 || c == 0xFEFF;
}

// A light pass over the raw text before toml++ sees it:
// - a leading byte-order mark and a lone CR make the document invalid (toml++
//   would skip the one, and its handling of the other is not ours to rely on);
// - nesting is bounded here, because toml++ walks its finished tree recursively
//   and a key of a hundred thousand dotted parts would exhaust the stack;
// - a character that toml++ would trim by mistake after a line-ending backslash
//   is written as its \u escape, which stands for the same character.
// Strings and comments are skipped, so their dots and brackets count for nothing.
class Prepass {
 public:
  explicit Prepass(std::string_view text) : text_(text) {}

  // The text to hand to toml++: the original, or a copy with escapes.
  std::string_view run() {
    if (text_.starts_with("\xEF\xBB\xBF"))
      fail(1, 1, "a byte-order mark at the start of the document is not allowed");
    for (std::size_t i = text_.find('\r'); i != std::string_view::npos; i = text_.find('\r', i + 1))
      if (i + 1 == text_.size() || text_[i + 1] != '\n')
        fail_at_offset(text_, i, "a carriage return must be followed by a line feed");
    while (at_ < text_.size()) step();
    if (copied_to_ == 0) return text_;
    rewritten_.append(text_.substr(copied_to_));
    return rewritten_;
  }

 private:
  bool next_is(std::string_view s) const { return text_.substr(at_).starts_with(s); }

  std::size_t top() const { return open_.empty() ? base_ : open_.back(); }

  void check_depth(std::size_t level) const {
    if (level > max_depth) fail_at_offset(text_, at_, nesting_reason());
  }

  void step() {
    switch (text_[at_]) {
      case '#':
        while (at_ < text_.size() && text_[at_] != '\n') ++at_;
        return;
      case '"':
        return next_is(R"(""")") ? skip_multi_line('"') : skip_single_line('"');
      case '\'':
        return next_is("'''") ? skip_multi_line('\'') : skip_single_line('\'');
      case '.':
        ++dots_;
        break;
      case '=':
        key_dots_ = dots_;
        dots_ = 0;
        check_depth(top() + key_dots_);
        if (open_.empty()) seen_equals_ = true;
        break;
      case '[':
        if (open_.empty() && !seen_equals_ && !in_header_) {
          in_header_ = true;
          header_of_array_ = next_is("[[");
          if (header_of_array_) ++at_;
          dots_ = 0;
          break;
        }
        [[fallthrough]];
      case '{':
        check_depth(top() + key_dots_ + 1);
        open_.push_back(top() + key_dots_ + 1);
        key_dots_ = dots_ = 0;
        break;
      case ']':
        if (in_header_) {
          in_header_ = false;
          // [a.b] opens b at level 2; [[a.b]] opens a table inside the array b.
          base_ = dots_ + 1 + (header_of_array_ ? 1 : 0);
          check_depth(base_);
          if (header_of_array_ && next_is("]]")) ++at_;
          dots_ = 0;
          break;
        }
        [[fallthrough]];
      case '}':
        if (!open_.empty()) open_.pop_back();
        key_dots_ = dots_ = 0;
        break;
      case ',':
        key_dots_ = dots_ = 0;
        break;
      case '\n':
        if (open_.empty()) {
          seen_equals_ = in_header_ = false;
          key_dots_ = 0;
        }
        dots_ = 0;
        break;
      default:
        break;
    }
    ++at_;
  }

  void skip_single_line(char quote) {
    ++at_;
    while (at_ < text_.size() && text_[at_] != quote && text_[at_] != '\n') {
      if (quote == '"' && text_[at_] == '\\' && at_ + 1 < text_.size() && text_[at_ + 1] != '\n')
        ++at_;
      ++at_;
    }
    if (at_ < text_.size() && text_[at_] == quote) ++at_;
  }

  void skip_multi_line(char quote) {
    at_ += 3;
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c == quote) {
        std::size_t run = 0;
        while (at_ < text_.size() && text_[at_] == quote) ++at_, ++run;
        if (run >= 3) return;  // up to two quotes before the delimiter belong to the text
      } else if (quote == '"' && c == '\\') {
        skip_escape();
      } else {
        ++at_;
      }
    }
  }

  // At a backslash inside a multi-line basic string.
  void skip_escape() {
    std::size_t i = at_ + 1;
    while (i < text_.size() && (text_[i] == ' ' || text_[i] == '\t')) ++i;
    if (i >= text_.size() || (text_[i] != '\n' && text_[i] != '\r')) {
      at_ += 2;  // an ordinary escape: the escaped character cannot end the string
      return;
    }
    while (i < text_.size() &&
           (text_[i] == ' ' || text_[i] == '\t' || text_[i] == '\n' || text_[i] == '\r'))
      ++i;
    at_ = i;
    if (i >= text_.size() || static_cast<unsigned char>(text_[i]) < 0x80) return;
    std::size_t length = 1;
    while (length < 4 && i + length < text_.size() &&
           (static_cast<unsigned char>(text_[i + length]) & 0xC0) == 0x80)
      ++length;
    if (!is_valid_utf8(text_.substr(i, length))) return;  // toml++ reports the bad byte
    std::size_t end = i;
    const char32_t c = next_code_point(text_, end);
    if (!trimmed_by_mistake(c)) return;
    static constexpr char hex[] = "0123456789ABCDEF";
    rewritten_.append(text_.substr(copied_to_, i - copied_to_));
    rewritten_ += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) rewritten_ += hex[(c >> shift) & 0xF];
    copied_to_ = at_ = end;
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::size_t dots_ = 0;           // dots of the key being read
  std::size_t key_dots_ = 0;       // dots of the key whose value is being read
  std::size_t base_ = 0;           // level of the table that the last header opened
  std::vector<std::size_t> open_;  // levels of the open inline arrays and tables
  bool seen_equals_ = false;
  bool in_header_ = false;
  bool header_of_array_ = false;
  std::string rewritten_;
  std::size_t copied_to_ = 0;
};

LocalDate date_of(const toml::date& d) {
  return {d.year, d.month, d.day};
}
LocalTime time_of(const toml::time& t) {
  return {t.hour, t.minute, t.second, t.nanosecond};
}

// `depth` is the nesting level of the container that holds `node`; the root is 0.
Value convert(const toml::node& node, std::size_t depth);

Table convert_table(const toml::table& table, std::size_t depth) {
  // toml++ keeps keys sorted by name; the document order is that of the keys'
  // first appearance, which also orders dotted keys, later headers and arrays of tables.
  std::vector<std::pair<const toml::key*, const toml::node*>> entries;
  entries.reserve(table.size());
  for (const auto& [key, node] : table) entries.emplace_back(&key, &node);
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    const auto& pa = a.first->source().begin;
    const auto& pb = b.first->source().begin;
    return pa.line != pb.line ? pa.line < pb.line : pa.column < pb.column;
  });
  Table out;
  for (const auto& [key, node] : entries)
    out.append(std::string(key->str()), convert(*node, depth));
  return out;
}

Value convert(const toml::node& node, std::size_t depth) {
  if (node.is_table() || node.is_array()) {
    // The pass before parsing bounds nesting already; this keeps the recursion
    // below safe on its own.
    const std::size_t level = depth + 1;
    if (level > max_depth) fail_at(node.source(), nesting_reason());
    if (const auto* table = node.as_table()) return convert_table(*table, level);
    Array out;
    const auto& array = *node.as_array();
    out.reserve(array.size());
    for (const auto& element : array) out.push_back(convert(element, level));
    return out;
  }
  if (const auto* v = node.as_string()) return Value(v->get());
  if (const auto* v = node.as_integer()) return Value(v->get());
  if (const auto* v = node.as_floating_point()) return Value(v->get());
  if (const auto* v = node.as_boolean()) return Value(v->get());
  if (const auto* v = node.as_date()) return Value(date_of(v->get()));
  if (const auto* v = node.as_time()) return Value(time_of(v->get()));
  if (const auto* v = node.as_date_time()) {
    const toml::date_time& dt = v->get();
    if (dt.offset)
      return Value(OffsetDateTime{date_of(dt.date), time_of(dt.time), dt.offset->minutes});
    return Value(LocalDateTime{date_of(dt.date), time_of(dt.time)});
  }
  fail_at(node.source(), "a value of an unknown kind");
}

}  // namespace

Table read_toml(std::string_view text) {
  Prepass prepass(text);
  const std::string_view checked = prepass.run();
  toml::table root;
  try {
    root = toml::parse(checked);
  } catch (const toml::parse_error& e) {
    fail_at(e.source(), e.description());
  }
  return convert_table(root, 0);
}

}  // namespace selvod::formats
