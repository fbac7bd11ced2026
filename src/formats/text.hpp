#pragma once
// Text rules shared by every reader: strict UTF-8, line ends, Unicode white space.
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace selvod::formats {

struct TextError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// U+0009..U+000D, U+001C..U+001F, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_white_space(char32_t c);

// Leading and trailing white space removed.
std::string_view strip_white_space(std::string_view text);
// Leading and trailing characters for which `is_space` holds removed.
std::string_view strip_if(std::string_view text, bool (*is_space)(char32_t));

bool is_valid_utf8(std::string_view bytes);

// Offset of the first byte that does not start a valid UTF-8 sequence, or npos.
std::size_t invalid_utf8_offset(std::string_view bytes);

// A text that must leave the process as UTF-8 and cannot.
struct EncodingError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Throws EncodingError, naming `what`, unless `text` is valid UTF-8.
void require_utf8(std::string_view text, std::string_view what);

// Why `text` cannot leave as UTF-8, its first bad byte at `bad`: an unpaired
// surrogate (kept in its three-byte form by the JSON reader) named as such.
std::string utf8_failure(std::string_view what, std::string_view text, std::size_t bad);

// The character that starts at `pos`; `pos` moves past it. A byte that does
// not start a valid sequence reads as U+FFFD and moves `pos` by one.
char32_t next_code_point(std::string_view text, std::size_t& pos);

void append_utf8(std::string& out, char32_t c);

// Strict UTF-8 check (TextError naming the byte offset), then every CR LF and
// every lone CR becomes LF. A byte-order mark stays as the first character.
std::string decode_text(std::string bytes);

}  // namespace selvod::formats
