// JSON reading: the tree for read_json, and the members of a message kept as
// their source text.
#include <charconv>
#include <cstdlib>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "formats/hex.hpp"
#include "formats/json.hpp"
#include "formats/json_scanner.hpp"
#include "formats/numbers.hpp"
#include "formats/text.hpp"

namespace selvod::formats {

namespace detail {

// Gives the length of the sequence at `p`, or 0 when it is malformed or cut short. `p` must be
// before `end` and at a non-ASCII byte, because everything below 0xE0 is taken as a two-byte lead.
// Bytes E2 82 at the end of the input give length 3 with 2 left, so 0.
std::size_t utf8_sequence_length(const unsigned char* p, const unsigned char* end) {
  const std::size_t left = static_cast<std::size_t>(end - p);
  const std::size_t length = *p >= 0xF0 ? 4 : *p >= 0xE0 ? 3 : 2;
  const std::string_view sequence(reinterpret_cast<const char*>(p), std::min(length, left));
  return length <= left && is_valid_utf8(sequence) ? length : 0;
}

void decode_json_text(std::string& out, std::string_view in) {
  std::size_t plain = 0;
  for (std::size_t i = in.find('\\'); i != std::string_view::npos; i = in.find('\\', plain)) {
    out.append(in, plain, i - plain);
    const char c = in[i + 1];
    plain = i + 2;
    switch (c) {
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        char32_t unit = hex4_value(in, i + 2);
        plain = i + 6;
        // A high surrogate right before an escaped low one: the pair is one character.
        if (unit >= 0xD800 && unit <= 0xDBFF && in.size() >= plain + 6 && in[plain] == '\\' &&
            in[plain + 1] == 'u') {
          const char32_t low = hex4_value(in, plain + 2);
          if (low >= 0xDC00 && low <= 0xDFFF) {
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            plain += 6;
          }
        }
        append_utf8(out, unit);  // a lone surrogate takes its three-byte form
        break;
      }
      default:  // '"', '\\', '/'
        out += c;
    }
  }
  out.append(in, plain);
}

}  // namespace detail

Value detail::json_number(std::string_view token) {
  // The spelling decides the kind: 100 becomes an integer, 1e2 and 100.0 become doubles.
  if (token.find_first_of(".eE") == std::string_view::npos) {
    // Too wide for 64 bits: kept exact. JSON has no leading zeros.
    return integer_value(std::string(token));
  }
  double d = 0;
  // from_chars leaves `d` unchanged when the number is out of range, hence the second conversion;
  // that one needs a terminated copy of the token.
  const auto r = std::from_chars(token.data(), token.data() + token.size(), d);
  // Beyond the range of a double: infinity or zero, as strtod rounds it.
  if (r.ec == std::errc::result_out_of_range) d = std::strtod(std::string(token).c_str(), nullptr);
  return d;
}

namespace {

using detail::json_number;

std::string text_of(std::string_view inner, bool escaped) {
  if (!escaped) return std::string(inner);
  std::string out;
  out.reserve(inner.size());
  detail::decode_json_text(out, inner);
  return out;
}

// Builds the tree from the scanner's events, with one frame for each open container, the innermost
// last. For {"a":[1]} the object's frame is pushed and keeps the key, the array's frame is pushed
// and takes 1, then the array is popped and emitted into the object under "a". The object, popped
// with no frame left below it, becomes the result.
struct TreeBuilder {
  struct Frame {
    bool object = false;
    Array array;
    Table table;
    std::string key;
    // Key to place, so that a long object is built in linear time.
    std::unordered_map<std::string, std::size_t> places;
  };

  std::vector<Frame> stack;
  std::optional<Value> result;

  void emit(Value value) {
    if (stack.empty()) {
      result = std::move(value);
      return;
    }
    Frame& top = stack.back();
    if (!top.object) {
      top.array.push_back(std::move(value));
      return;
    }
    // A repeated key keeps its first place and takes the last value.
    const auto [place, is_new] = top.places.try_emplace(top.key, top.table.size());
    if (is_new)
      top.table.append(std::move(top.key), std::move(value));
    else
      (top.table.begin() + static_cast<std::ptrdiff_t>(place->second))->value = std::move(value);
  }

  void begin_array(const char*) { stack.emplace_back(); }
  void end_array(const char*) {
    // Moved out before the pop destroys the frame, and emitted after it, so that the value lands
    // in the enclosing container.
    Array array = std::move(stack.back().array);
    stack.pop_back();
    emit(std::move(array));
  }
  void begin_object(const char*) {
    stack.emplace_back();
    stack.back().object = true;
  }
  void end_object(const char*) {
    Table table = std::move(stack.back().table);
    stack.pop_back();
    emit(std::move(table));
  }
  void key(std::string_view inner, bool escaped) { stack.back().key = text_of(inner, escaped); }
  void string(std::string_view inner, bool escaped) { emit(text_of(inner, escaped)); }
  void number(std::string_view token) { emit(json_number(token)); }
  void literal(std::string_view token) {
    if (token == "null")
      emit(Null{});
    else
      emit(token == "true");
  }
};

// Finds the top-level members by name and keeps their source.
struct MemberFinder {
  std::span<const std::string_view> names;
  // Parallel to `names`, and sized to it before the scan, as take() indexes it directly.
  std::vector<std::optional<RawJson>> found;
  bool is_object = false;
  // Containers open at this point; 1 means directly inside the outermost one.
  std::size_t depth = 0;
  int wanted = -1;               // index in `names` of the member being read, or -1
  const char* opened = nullptr;  // the bracket of that member's container
  std::string scratch;

  // Keeps a value only when it belongs directly to the top-level object and its key was asked for.
  // A repeated key emplaces again, so its last value stays.
  void take(RawJson::Kind kind, const char* begin, const char* end) {
    if (depth == 1 && wanted >= 0)
      found[static_cast<std::size_t>(wanted)].emplace(
          kind, std::string_view(begin, static_cast<std::size_t>(end - begin)));
  }
  void open(const char* at, bool object) {
    if (depth == 0) is_object = object;
    // Deeper brackets do not touch `opened`, so it still points at the member's own bracket when
    // that container closes.
    if (depth == 1) opened = at;
    ++depth;
  }
  void close(const char* after, RawJson::Kind kind) {
    // Lowered first, so a member's own container is taken at depth 1. In {"msg":{"a":[1]}},
    // closing the array returns to depth 2 and keeps nothing, closing the inner object returns to
    // 1 and keeps {"a":[1]}, and the outermost bracket reaches 0.
    --depth;
    take(kind, opened, after);
  }

  void begin_array(const char* at) { open(at, false); }
  void end_array(const char* after) { close(after, RawJson::Kind::array); }
  void begin_object(const char* at) { open(at, true); }
  void end_object(const char* after) { close(after, RawJson::Kind::object); }
  void key(std::string_view inner, bool escaped) {
    // Keys of nested objects are passed over, which leaves `wanted` on the member that contains
    // them.
    if (depth != 1) return;
    std::string_view name = inner;
    if (escaped) {
      scratch.clear();
      detail::decode_json_text(scratch, inner);
      name = scratch;
    }
    // Cleared for each key, or the value of an unwanted member would be stored under the previous
    // name.
    wanted = -1;
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) wanted = static_cast<int>(i);
  }
  void string(std::string_view inner, bool) {
    // `inner` lacks its quotes, so the range grows by one byte at each end; RawJson::text() strips
    // them again.
    take(RawJson::Kind::text, inner.data() - 1, inner.data() + inner.size() + 1);
  }
  void number(std::string_view token) {
    take(RawJson::Kind::number, token.data(), token.data() + token.size());
  }
  void literal(std::string_view token) {
    take(token == "null" ? RawJson::Kind::null : RawJson::Kind::boolean, token.data(),
         token.data() + token.size());
  }
};

}  // namespace

Value read_json(std::string_view text) {
  TreeBuilder builder;
  detail::JsonScanner(text, builder).run();
  // Relies on run() having thrown unless one whole value was emitted.
  return std::move(*builder.result);
}

std::string RawJson::text() const {
  if (kind_ != Kind::text) throw JsonError("the value is not a text");
  const std::string_view inner = source_.substr(1, source_.size() - 2);
  // The scanner's escape flag is not kept in a RawJson, so a search for a backslash stands in for
  // it.
  return text_of(inner, inner.find('\\') != std::string_view::npos);
}

std::optional<std::vector<std::optional<RawJson>>> read_json_members(
    std::string_view text, std::span<const std::string_view> names) {
  MemberFinder finder{
      names, std::vector<std::optional<RawJson>>(names.size()), false, 0, -1, nullptr, {}};
  detail::JsonScanner(text, finder).run();
  // Scalars and arrays at the top end here, unlike an object without the names, which gives a list
  // of empty entries.
  if (!finder.is_object) return std::nullopt;
  return std::move(finder.found);
}

}  // namespace selvod::formats
