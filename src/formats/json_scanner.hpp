#pragma once
// One pass over a JSON text that checks it and reports what it holds, for the
// readers and the re-writer. Texts are reported as they stand between their
// quotes; `decode_json_text` turns them into text.
#include <array>
#include <string>
#include <string_view>

#include "formats/hex.hpp"
#include "formats/json.hpp"

namespace selvod::formats::detail {

// Deep enough for any message of the chat, shallow enough for the recursive
// writer and destructors.
inline constexpr std::size_t json_max_depth = 256;

// The text between a string's quotes with its escapes decoded. An escaped
// surrogate pair is the one character it names; an unpaired surrogate is kept
// in the three-byte form UTF-8 would give it (WTF-8), which no UTF-8 check lets
// through, so it fails wherever the text must leave as UTF-8.
void decode_json_text(std::string& out, std::string_view quoted_inner);

// The writer's parts: a text in quotes with its escapes; any value.
void append_json_text(std::string& out, std::string_view text);
void append_json(std::string& out, const Value& value);
void append_json(std::string& out, const RawJson& value, std::string_view omitted_key);
// A number's JSON token as the value it reads as.
Value json_number(std::string_view token);

// The length of the valid UTF-8 sequence at p (p < end, *p >= 0x80), or 0.
std::size_t utf8_sequence_length(const unsigned char* p, const unsigned char* end);

// Handler: begin_array(at), end_array(after), begin_object(at), end_object(after),
// key(inner, escaped), string(inner, escaped), number(token), literal(token);
// `at` points at the bracket, `after` just past the closing one.
template <class Handler>
class JsonScanner {
 public:
  JsonScanner(std::string_view text, Handler& handler)
      : begin_(text.data()), p_(begin_), end_(begin_ + text.size()), h_(handler) {}

  void run() {
    Next next = Next::value;
    for (;;) {
      skip_space();
      switch (next) {
        case Next::value:
          next = value();
          break;
        case Next::key: {
          if (p_ == end_ || *p_ != '"') fail(p_, "a member name was expected");
          bool escaped = false;
          const std::string_view inner = text(escaped);
          h_.key(inner, escaped);
          skip_space();
          if (p_ == end_ || *p_ != ':') fail(p_, "\":\" was expected");
          ++p_;
          next = Next::value;
          break;
        }
        case Next::after_value:
          if (depth_ == 0) {
            if (p_ != end_) fail(p_, "more text after the end of the value");
            return;
          }
          if (p_ == end_) fail(p_, "the text ends inside a value");
          if (*p_ == ',') {
            ++p_;
            next = open_[depth_ - 1] == '{' ? Next::key : Next::value;
          } else if (*p_ == (open_[depth_ - 1] == '{' ? '}' : ']')) {
            ++p_;
            const bool object = open_[--depth_] == '{';
            if (object)
              h_.end_object(p_);
            else
              h_.end_array(p_);
          } else {
            fail(p_, open_[depth_ - 1] == '{' ? "\",\" or \"}\" was expected"
                                              : "\",\" or \"]\" was expected");
          }
          break;
      }
    }
  }

 private:
  enum class Next { value, key, after_value };

  [[noreturn]] void fail(const char* at, const char* what) const {
    throw JsonError("invalid JSON at byte " + std::to_string(at - begin_) + ": " + what);
  }

  void skip_space() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }

  Next value() {
    if (p_ == end_) fail(p_, "a value was expected");
    const char c = *p_;
    if (c == '[' || c == '{') {
      if (depth_ == json_max_depth) fail(p_, "nested too deep");
      const char* at = p_++;
      skip_space();
      if (c == '[') {
        h_.begin_array(at);
        if (p_ != end_ && *p_ == ']') {
          h_.end_array(++p_);
          return Next::after_value;
        }
        open_[depth_++] = '[';
        return Next::value;
      }
      h_.begin_object(at);
      if (p_ != end_ && *p_ == '}') {
        h_.end_object(++p_);
        return Next::after_value;
      }
      open_[depth_++] = '{';
      return Next::key;
    }
    if (c == '"') {
      bool escaped = false;
      const std::string_view inner = text(escaped);
      h_.string(inner, escaped);
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      h_.number(number());
    } else if (!literal("true") && !literal("false") && !literal("null")) {
      fail(p_, "a value was expected");
    }
    return Next::after_value;
  }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() ||
        std::string_view(p_, word.size()) != word)
      return false;
    h_.literal(std::string_view(p_, word.size()));
    p_ += word.size();
    return true;
  }

  static bool is_digit(char c) { return c >= '0' && c <= '9'; }

  std::string_view number() {
    const char* start = p_;
    if (*p_ == '-') ++p_;
    if (p_ == end_ || !is_digit(*p_)) fail(p_, "a digit was expected");
    if (*p_ == '0') {
      ++p_;
    } else {
      while (p_ != end_ && is_digit(*p_)) ++p_;
    }
    if (p_ != end_ && *p_ == '.') {
      ++p_;
      if (p_ == end_ || !is_digit(*p_)) fail(p_, "a digit was expected");
      while (p_ != end_ && is_digit(*p_)) ++p_;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || !is_digit(*p_)) fail(p_, "a digit was expected");
      while (p_ != end_ && is_digit(*p_)) ++p_;
    }
    return std::string_view(start, static_cast<std::size_t>(p_ - start));
  }

  // p_ at the opening quote; afterwards just past the closing one.
  std::string_view text(bool& escaped) {
    const char* start = ++p_;
    for (;;) {
      // Most bytes of a text need no look: plain ASCII.
      while (p_ != end_) {
        const auto c = static_cast<unsigned char>(*p_);
        if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
        ++p_;
      }
      if (p_ == end_) fail(start - 1, "a text is not closed");
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        const std::string_view inner(start, static_cast<std::size_t>(p_ - start));
        ++p_;
        return inner;
      }
      if (c < 0x20) fail(p_, "a control character in a text must be escaped");
      if (c >= 0x80) {
        const std::size_t length =
            utf8_sequence_length(reinterpret_cast<const unsigned char*>(p_),
                                 reinterpret_cast<const unsigned char*>(end_));
        if (length == 0) fail(p_, "not valid UTF-8");
        p_ += length;
        continue;
      }
      escaped = true;
      const char* at = p_++;
      if (p_ == end_) fail(at, "an escape is not complete");
      switch (*p_) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
          ++p_;
          break;
        case 'u':
          if (end_ - p_ < 5 || hex_value(p_[1]) < 0 || hex_value(p_[2]) < 0 ||
              hex_value(p_[3]) < 0 || hex_value(p_[4]) < 0)
            fail(at, "\\u needs four hex digits");
          p_ += 5;
          break;
        default:
          fail(at, "not a JSON escape");
      }
    }
  }

  const char* begin_;
  const char* p_;
  const char* end_;
  Handler& h_;
  // '[' or '{' per open container.
  std::array<char, json_max_depth> open_{};
  std::size_t depth_ = 0;
};

}  // namespace selvod::formats::detail
