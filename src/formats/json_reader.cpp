// JSON reading over Boost.JSON's event parser, straight into the ordered tree.
#include <boost/json/basic_parser_impl.hpp>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "formats/json.hpp"
#include "formats/text.hpp"

namespace selvod::formats {

namespace {

// Deep enough for any message of the chat, shallow enough for the recursive
// writer and destructors.
constexpr std::size_t max_depth = 256;

using boost::json::error_code;
using boost::json::string_view;

struct Builder {
  static constexpr std::size_t max_array_size = -1;
  static constexpr std::size_t max_object_size = -1;
  static constexpr std::size_t max_string_size = -1;
  static constexpr std::size_t max_key_size = -1;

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
  std::string text;    // the string or key being read
  std::string number;  // the number being read
  std::string failure;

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

  bool take_text(string_view last, error_code& ec) {
    text.append(last.data(), last.size());
    if (!is_valid_utf8(text)) {
      failure = "a string is not valid UTF-8";
      ec = boost::json::error::syntax;
      return false;
    }
    return true;
  }

  bool on_document_begin(error_code&) { return true; }
  bool on_document_end(error_code&) { return true; }
  bool on_array_begin(error_code&) {
    stack.push_back(Frame{});
    return true;
  }
  bool on_array_end(std::size_t, error_code&) {
    Array array = std::move(stack.back().array);
    stack.pop_back();
    emit(std::move(array));
    return true;
  }
  bool on_object_begin(error_code&) {
    stack.push_back(Frame{});
    stack.back().object = true;
    return true;
  }
  bool on_object_end(std::size_t, error_code&) {
    Table table = std::move(stack.back().table);
    stack.pop_back();
    emit(std::move(table));
    return true;
  }
  bool on_string_part(string_view s, std::size_t, error_code&) {
    text.append(s.data(), s.size());
    return true;
  }
  bool on_string(string_view s, std::size_t, error_code& ec) {
    if (!take_text(s, ec)) return false;
    emit(std::move(text));
    text.clear();
    return true;
  }
  bool on_key_part(string_view s, std::size_t, error_code&) {
    text.append(s.data(), s.size());
    return true;
  }
  bool on_key(string_view s, std::size_t, error_code& ec) {
    if (!take_text(s, ec)) return false;
    stack.back().key = std::move(text);
    text.clear();
    return true;
  }
  bool on_number_part(string_view s, error_code&) {
    number.append(s.data(), s.size());
    return true;
  }
  bool on_int64(std::int64_t i, string_view, error_code&) {
    number.clear();
    emit(i);
    return true;
  }
  bool on_uint64(std::uint64_t, string_view s, error_code&) {
    number.append(s.data(), s.size());
    emit(BigInt{number});  // only above the int64 range; JSON has no leading zeros
    number.clear();
    return true;
  }
  bool on_double(double, string_view s, error_code&) {
    number.append(s.data(), s.size());
    if (number.find_first_of(".eE") == std::string::npos) {
      // An integer too wide for 64 bits stays exact.
      emit(BigInt{number});
    } else {
      // Read again: this gives the correctly rounded double.
      double d = 0;
      const auto r = std::from_chars(number.data(), number.data() + number.size(), d);
      // Beyond the range of a double: infinity or zero, as strtod rounds it.
      if (r.ec == std::errc::result_out_of_range) d = std::strtod(number.c_str(), nullptr);
      emit(d);
    }
    number.clear();
    return true;
  }
  bool on_bool(bool b, error_code&) {
    emit(b);
    return true;
  }
  bool on_null(error_code&) {
    emit(Null{});
    return true;
  }
  bool on_comment_part(string_view, error_code&) { return true; }
  bool on_comment(string_view, error_code&) { return true; }
};

}  // namespace

Value read_json(std::string_view text) {
  boost::json::parse_options options;
  options.max_depth = max_depth;
  boost::json::basic_parser<Builder> parser(options);
  error_code ec;
  const std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
  if (!ec && parser.done() && used != text.size()) {
    throw JsonError("invalid JSON at byte " + std::to_string(used) +
                    ": more text after the end of the value");
  }
  if (ec || !parser.done()) {
    // Boost.JSON calls a bad byte in a string a syntax error; say what it is.
    if (const std::size_t bad = invalid_utf8_offset(text); bad <= used)
      throw JsonError("invalid JSON at byte " + std::to_string(bad) + ": not valid UTF-8");
    const std::string& failure = parser.handler().failure;
    throw JsonError("invalid JSON at byte " + std::to_string(used) + ": " +
                    (failure.empty() ? ec.message() : failure));
  }
  return std::move(*parser.handler().result);
}

}  // namespace selvod::formats
