// A checked JSON text written again in the system's form as it is scanned, with
// no tree: the output is the only copy that grows with the message.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "formats/json.hpp"
#include "formats/json_scanner.hpp"

namespace selvod::formats {

namespace {

struct Rewriter {
  std::string& out;
  std::string_view omitted;  // a top-level member to leave out

  struct Frame {
    bool object;
    std::size_t count;
    std::size_t first_member;  // in `members`
  };
  std::vector<Frame> stack;
  // Two entries per member of each open object: where its key and its value
  // start in `out`. A repeated key is settled when its object ends.
  std::vector<std::size_t> members;
  std::vector<std::uint32_t> first;  // scratch: the first member with the same key
  std::vector<std::uint32_t> slots;  // scratch: hash table of members
  std::string scratch;

  void before_value() {
    if (!stack.empty() && !stack.back().object && stack.back().count++ > 0) out += ", ";
  }
  void write_text(std::string_view inner, bool escaped) {
    if (!escaped) {
      // Nothing in it needs an escape: no quote, backslash or control character.
      out += '"';
      out += inner;
      out += '"';
      return;
    }
    scratch.clear();
    detail::decode_json_text(scratch, inner);
    detail::append_json_text(out, scratch);
  }

  void begin_array(const char*) {
    before_value();
    out += '[';
    stack.push_back({false, 0, 0});
  }
  void end_array(const char*) {
    out += ']';
    stack.pop_back();
  }
  void begin_object(const char*) {
    before_value();
    out += '{';
    stack.push_back({true, 0, members.size()});
  }
  void key(std::string_view inner, bool escaped) {
    if (stack.back().count++ > 0) out += ", ";
    members.push_back(out.size());
    write_text(inner, escaped);
    out += ": ";
    members.push_back(out.size());
  }
  void end_object(const char*) {
    const Frame top = stack.back();
    stack.pop_back();
    settle(top.first_member, stack.empty());
    members.resize(top.first_member);
    out += '}';
  }
  void string(std::string_view inner, bool escaped) {
    before_value();
    write_text(inner, escaped);
  }
  void number(std::string_view token) {
    before_value();
    detail::append_json(out, detail::json_number(token));
  }
  void literal(std::string_view token) {
    before_value();
    out += token;
  }

  std::string_view key_at(std::size_t at, std::size_t i) const {
    const std::size_t k = members[at + 2 * i];
    return std::string_view(out).substr(k, members[at + 2 * i + 1] - 2 - k);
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
    const std::string region = out.substr(start);
    auto piece = [&](std::size_t i, bool value) {
      const std::size_t from = members[at + 2 * i + (value ? 1 : 0)] - start;
      const std::size_t to = value ? (i + 1 < n ? members[at + 2 * i + 2] - 2 : out.size()) - start
                                   : members[at + 2 * i + 1] - start;
      return std::string_view(region).substr(from, to - from);
    };
    std::string rebuilt;
    rebuilt.reserve(region.size());
    for (std::size_t i = 0; i < n; ++i) {
      if (first[i] != i || piece(i, false).substr(0, piece(i, false).size() - 2) == omitted_key)
        continue;
      if (!rebuilt.empty()) rebuilt += ", ";
      rebuilt += piece(i, false);
      rebuilt += piece(last[i], true);
    }
    out.resize(start);
    out += rebuilt;
  }
};

}  // namespace

namespace detail {

void append_json(std::string& out, const RawJson& value, std::string_view omitted_key) {
  Rewriter rewriter{out, omitted_key, {}, {}, {}, {}, {}};
  JsonScanner(value.source(), rewriter).run();
}

}  // namespace detail

std::string write_json(const RawJson& value, std::string_view omitted_key) {
  std::string out;
  out.reserve(value.source().size() + value.source().size() / 8);
  detail::append_json(out, value, omitted_key);
  if (out.capacity() - out.size() > out.size() / 4) out.shrink_to_fit();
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
  out_.reserve(out_.size() + value.source().size() + value.source().size() / 8 + 64);
  detail::append_json(out_, value, {});
  return *this;
}

std::string JsonObjectWriter::text() {
  out_ += '}';
  if (out_.capacity() - out_.size() > out_.size() / 4) out_.shrink_to_fit();
  return std::move(out_);
}

}  // namespace selvod::formats
