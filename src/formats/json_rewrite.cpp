// A checked JSON text written again in the system's form as it is scanned, with
// no tree: the output is the only copy that grows with the message.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "formats/hex.hpp"
#include "formats/json.hpp"
#include "formats/json_scanner.hpp"
#include "formats/text.hpp"

namespace selvod::formats {

namespace {

struct Rewriter {
  // Written through `len`: the string's size is only the room, grown by
  // doubling, so the many one-byte writes of a large message stay cheap.
  std::string& out;
  std::size_t len;
  std::string_view omitted;  // a top-level member to leave out

  struct Frame {
    bool object;
    std::size_t count;
    std::size_t first_member;  // in `members`
  };
  // Open containers; the scanner refuses deeper nesting.
  std::array<Frame, detail::json_max_depth + 1> stack{};
  std::size_t depth = 0;
  // Two entries per member of each open object: where its key and its value
  // start in `out`. A repeated key is settled when its object ends.
  std::vector<std::uint32_t> members{};
  std::vector<std::uint32_t> first{};  // scratch: the first member with the same key
  std::vector<std::uint32_t> slots{};  // scratch: hash table of members
  std::string scratch{}, decoded{};
  bool unpaired = false;  // an unpaired surrogate was written

  // By a quarter at a time: the room reserved for a message is a close guess.
  [[gnu::noinline]] void grow(std::size_t more) {
    out.resize(std::max({out.capacity(), out.size() + out.size() / 4, len + more}));
  }
  void put(char c) {
    if (len == out.size()) grow(1);
    out[len++] = c;
  }
  void put(std::string_view s) {
    if (out.size() - len < s.size()) grow(s.size());
    std::memcpy(out.data() + len, s.data(), s.size());
    len += s.size();
  }
  std::string_view written() const { return std::string_view(out.data(), len); }

  void before_value() {
    if (depth > 0 && !stack[depth - 1].object && stack[depth - 1].count++ > 0) put(", ");
  }
  void write_text(std::string_view inner, bool escaped) {
    if (!escaped) {
      // Nothing in it needs an escape: no quote, backslash or control character.
      put('"');
      put(inner);
      put('"');
      return;
    }
    // Escapes are turned straight into the written form, with no decoded copy.
    put('"');
    std::size_t plain = 0;
    for (std::size_t i = inner.find('\\'); i != std::string_view::npos;
         i = inner.find('\\', plain)) {
      put(inner.substr(plain, i - plain));
      const char c = inner[i + 1];
      plain = i + 2;
      if (c == '/') {
        put('/');
      } else if (c != 'u') {
        put(inner.substr(i, 2));  // \" \\ \b \f \n \r \t stay as they are
      } else {
        const std::size_t end = escape_end(inner, i);
        scratch.clear();
        detail::decode_json_text(scratch, inner.substr(i, end - i));
        plain = end;
        if (scratch.size() == 1) {
          // One byte: a character that may need an escape of its own.
          decoded.clear();
          detail::append_json_text(decoded, scratch);
          put(std::string_view(decoded).substr(1, decoded.size() - 2));
        } else {
          // An unpaired surrogate goes in as read: a later member of the same key may
          // still take its place. What is left of it fails at the end.
          if (!is_valid_utf8(scratch)) unpaired = true;
          put(scratch);
        }
      }
    }
    put(inner.substr(plain));
    put('"');
  }

  // The end of the \u escape at `i`, or of the pair it starts.
  static std::size_t escape_end(std::string_view inner, std::size_t i) {
    const auto hex = [&](std::size_t at) { return hex4_value(inner, at); };
    const unsigned unit = hex(i + 2);
    if (unit >= 0xD800 && unit <= 0xDBFF && inner.size() >= i + 12 && inner[i + 6] == '\\' &&
        inner[i + 7] == 'u') {
      const unsigned low = hex(i + 8);
      if (low >= 0xDC00 && low <= 0xDFFF) return i + 12;
    }
    return i + 6;
  }

  void begin_array(const char*) {
    before_value();
    put('[');
    Frame& frame = stack[depth++];
    frame.object = false;
    frame.count = 0;
  }
  void end_array(const char*) {
    put(']');
    --depth;
  }
  void begin_object(const char*) {
    before_value();
    put('{');
    Frame& frame = stack[depth++];
    frame.object = true;
    frame.count = 0;
    frame.first_member = members.size();
  }
  void key(std::string_view inner, bool escaped) {
    if (stack[depth - 1].count++ > 0) put(", ");
    members.push_back(static_cast<std::uint32_t>(len));
    write_text(inner, escaped);
    put(": ");
    members.push_back(static_cast<std::uint32_t>(len));
  }
  void end_object(const char*) {
    const std::size_t first_member = stack[--depth].first_member;
    settle(first_member, depth == 0);
    members.resize(first_member);
    put('}');
  }
  void string(std::string_view inner, bool escaped) {
    before_value();
    write_text(inner, escaped);
  }
  void number(std::string_view token) {
    before_value();
    // An integer's JSON text is already its decimal form, but for "-0".
    if (token.find_first_of(".eE") == std::string_view::npos) {
      put(token == "-0" ? "0" : token);
      return;
    }
    decoded.clear();
    detail::append_json(decoded, detail::json_number(token));
    put(decoded);
  }
  void literal(std::string_view token) {
    before_value();
    put(token);
  }

  std::string_view key_at(std::size_t at, std::size_t i) const {
    const std::size_t k = members[at + 2 * i];
    return written().substr(k, members[at + 2 * i + 1] - 2 - k);
  }

  // A repeated key keeps its first place and takes the last value; equal keys
  // have equal written forms, so the written keys are compared.
  void settle(std::size_t at, bool top_level) {
    const std::size_t n = (members.size() - at) / 2;
    std::string omitted_key;
    if (top_level && !omitted.empty()) detail::append_json_text(omitted_key, omitted);
    bool changed = false;
    first.assign(n, 0);
    if (n <= 8) {
      for (std::size_t i = 0; i < n; ++i) {
        first[i] = static_cast<std::uint32_t>(i);
        for (std::size_t j = 0; j < i; ++j)
          if (key_at(at, j) == key_at(at, i)) {
            first[i] = static_cast<std::uint32_t>(j);
            changed = true;
            break;
          }
      }
    } else {
      std::size_t size = 16;
      while (size < 2 * n) size *= 2;
      slots.assign(size, 0);
      const std::hash<std::string_view> hash;
      for (std::size_t i = 0; i < n; ++i) {
        const std::string_view key = key_at(at, i);
        std::size_t s = hash(key) & (size - 1);
        first[i] = static_cast<std::uint32_t>(i);
        for (; slots[s] != 0; s = (s + 1) & (size - 1)) {
          if (key_at(at, slots[s] - 1) == key) {
            first[i] = slots[s] - 1;
            changed = true;
            break;
          }
        }
        if (first[i] == i) slots[s] = static_cast<std::uint32_t>(i + 1);
      }
    }
    for (std::size_t i = 0; !changed && !omitted_key.empty() && i < n; ++i)
      changed = key_at(at, i) == omitted_key;
    if (!changed) return;

    // The last value of each first member.
    std::vector<std::uint32_t> last(n);
    for (std::size_t i = 0; i < n; ++i) last[first[i]] = static_cast<std::uint32_t>(i);
    const std::size_t start = members[at];
    const std::string region(written().substr(start));
    auto piece = [&](std::size_t i, bool value) {
      const std::size_t from = members[at + 2 * i + (value ? 1 : 0)] - start;
      const std::size_t to = value ? (i + 1 < n ? members[at + 2 * i + 2] - 2 : len) - start
                                   : members[at + 2 * i + 1] - start;
      return std::string_view(region).substr(from, to - from);
    };
    std::string rebuilt;
    rebuilt.reserve(region.size());
    for (std::size_t i = 0; i < n; ++i) {
      if (first[i] != i || key_at(at, i) == omitted_key) continue;
      if (!rebuilt.empty()) rebuilt += ", ";
      rebuilt += piece(i, false);
      rebuilt += piece(last[i], true);
    }
    len = start;
    put(rebuilt);
  }
};

// Room for the written form: ", " and ": " make arrays and objects a third
// longer at most in practice; a text never grows.
std::size_t written_size_guess(const RawJson& value) {
  const std::size_t n = value.source().size();
  const bool container =
      value.kind() == RawJson::Kind::array || value.kind() == RawJson::Kind::object;
  return n + (container ? n / 3 : 0) + 16;
}

// Only a loose fit is worth the copy that shrinking makes.
void shrink_if_loose(std::string& out) {
  if (out.capacity() - out.size() > out.size() / 2) out.shrink_to_fit();
}

}  // namespace

namespace detail {

void append_json(std::string& out, const RawJson& value, std::string_view omitted_key) {
  // Places in the output are kept in 32 bits; the written form is at most about
  // twice as long as the source.
  if (out.size() + 2 * value.source().size() + 64 > UINT32_MAX)
    throw JsonError("a JSON value of " + std::to_string(value.source().size()) +
                    " bytes is too long to write");
  const std::size_t start = out.size();
  Rewriter rewriter{out, start, omitted_key};
  try {
    JsonScanner(value.source(), rewriter).run();
  } catch (...) {
    out.resize(start);
    throw;
  }
  out.resize(rewriter.len);
  if (!rewriter.unpaired) return;
  const std::string_view written = std::string_view(out).substr(start);
  if (std::size_t bad = invalid_utf8_offset(written); bad != std::string_view::npos) {
    const std::string failure = utf8_failure("a text to write as JSON", written, bad);
    out.resize(start);
    throw JsonError(failure);
  }
}

}  // namespace detail

std::string write_json(const RawJson& value, std::string_view omitted_key) {
  std::string out;
  out.reserve(written_size_guess(value));
  detail::append_json(out, value, omitted_key);
  shrink_if_loose(out);
  return out;
}

JsonObjectWriter& JsonObjectWriter::member(std::string_view key, const Value& value) {
  if (out_.size() > 1) out_ += ", ";
  detail::append_json_text(out_, key);
  out_ += ": ";
  detail::append_json(out_, value);
  return *this;
}

JsonObjectWriter& JsonObjectWriter::member(std::string_view key, const RawJson& value) {
  if (out_.size() > 1) out_ += ", ";
  detail::append_json_text(out_, key);
  out_ += ": ";
  out_.reserve(out_.size() + written_size_guess(value) + 64);
  detail::append_json(out_, value, {});
  return *this;
}

std::string JsonObjectWriter::text() {
  out_ += '}';
  shrink_if_loose(out_);
  return std::move(out_);
}

}  // namespace selvod::formats
