/*
 * Covers the text helpers the formats build on: the white space set and stripping, UTF-8 checking,
 * encoding and decoding, and decode_text, which validates a whole input and unifies its line ends.
 * Two ways of meeting bad bytes are pinned: next_code_point reads on with replacement characters,
 * while decode_text throws and names the byte.
 */
#include "formats/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace selvod::formats;

std::string utf8(char32_t c) {
  std::string out;
  append_utf8(out, c);
  return out;
}

TEST(WhiteSpace, ExactSet) {
  // Every code point up to U+3100 is checked against the set written out by hand.
  auto expected = [](char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
  };
  // The scan runs just past U+3000, the highest member of the set.
  for (char32_t c = 0; c < 0x3100; ++c)
    EXPECT_EQ(is_white_space(c), expected(c)) << std::hex << static_cast<std::uint32_t>(c);
  // Look-alikes that are not white space.
  for (char32_t c : {0x180E, 0x200B, 0x2060, 0xFEFF, 0x1FFFF}) EXPECT_FALSE(is_white_space(c));
}

// Stripping works on whole code points at both ends and leaves inner white space alone.
TEST(WhiteSpace, Strip) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {" \t\n", ""},
      {"  a b  ", "a b"},
      {utf8(0x3000) + "商城" + utf8(0x3000), "商城"},
      {utf8(0xA0) + "x" + utf8(0x85) + utf8(0x2029), "x"},
      {utf8(0x1C) + "x" + utf8(0x1F), "x"},
      {utf8(0x200B) + "x", utf8(0x200B) + "x"},  // zero-width space stays
      {"x" + utf8(0xFEFF), "x" + utf8(0xFEFF)},
      {"中" + utf8(0x2000) + "文", "中" + utf8(0x2000) + "文"},  // inner space stays
  };
  for (const auto& c : cases) EXPECT_EQ(strip_white_space(c.in), c.out) << c.in;
}

// The offset is that of the first byte of the bad sequence, not of the byte where it breaks: in E4
// B8 z the z is at 2, but the answer is 0. The case with an inner NUL passes its length, so the
// byte after it is checked too.
TEST(Utf8, Validity) {
  struct Case {
    std::string bytes;
    std::size_t bad;  // npos when valid
  } cases[] = {
      {"", std::string::npos},
      {"abc", std::string::npos},
      {"\xE4\xB8\xAD\xE6\x96\x87", std::string::npos},  // 中文
      {"\xF0\x9F\x98\x80", std::string::npos},          // U+1F600
      {"\xF4\x8F\xBF\xBF", std::string::npos},          // U+10FFFF
      {"\xED\x9F\xBF", std::string::npos},              // U+D7FF
      {"\xEE\x80\x80", std::string::npos},              // U+E000
      {std::string("a\0b", 3), std::string::npos},
      {"a\x80", 1},             // lone continuation
      {"ab\xC0\x80", 2},        // overlong NUL
      {"\xC1\xBF", 0},          // overlong
      {"\xE0\x9F\xBF", 0},      // overlong three-byte
      {"\xF0\x8F\xBF\xBF", 0},  // overlong four-byte
      {"\xED\xA0\x80", 0},      // surrogate U+D800
      {"x\xED\xBF\xBF", 1},     // surrogate U+DFFF
      {"\xF4\x90\x80\x80", 0},  // U+110000
      {"\xF5\x80\x80\x80", 0},
      {"\xFF", 0},
      {"\xE4\xB8", 0},   // truncated
      {"\xE4\xB8z", 0},  // broken continuation
      {"ok\xF0\x9F\x98", 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(invalid_utf8_offset(c.bytes), c.bad) << testing::PrintToString(c.bytes);
    EXPECT_EQ(is_valid_utf8(c.bytes), c.bad == std::string::npos);
  }
}

TEST(Utf8, EncodeDecodeRoundTrip) {
  // These are the first and last code points of each encoded length, from one byte to four.
  for (char32_t c : {0x0, 0x7F, 0x80, 0x7FF, 0x800, 0xFFFF, 0x10000, 0x10FFFF}) {
    const std::string s = utf8(c);
    ASSERT_TRUE(is_valid_utf8(s)) << std::hex << static_cast<std::uint32_t>(c);
    std::size_t pos = 0;
    EXPECT_EQ(next_code_point(s, pos), c);
    // next_code_point moves pos itself, and must land just past the bytes it read.
    EXPECT_EQ(pos, s.size());
  }
}

// A bad sequence is not swallowed whole: one byte gives one U+FFFD, and reading resumes at the
// next. The cut-off E4 B8 therefore gives two, and the z after C0 80 is still read.
TEST(Utf8, InvalidBytesReadAsReplacementOneAtATime) {
  struct Case {
    std::string bytes;
    std::vector<char32_t> chars;
  } cases[] = {
      {"a\xE4\xB8", {U'a', 0xFFFD, 0xFFFD}},  // truncated at the very end
      {"\xC0\x80z", {0xFFFD, 0xFFFD, U'z'}},
      {"\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},
      {"\xF0\x9F\x98\x80\x80", {0x1F600, 0xFFFD}},
  };
  for (const auto& c : cases) {
    std::vector<char32_t> got;
    for (std::size_t pos = 0; pos < c.bytes.size();) got.push_back(next_code_point(c.bytes, pos));
    EXPECT_EQ(got, c.chars) << testing::PrintToString(c.bytes);
  }
  EXPECT_EQ(strip_white_space(" \xE4\xB8 "), "\xE4\xB8");
  // E3 80 is U+3000 without its last byte, so it must not be stripped as white space.
  EXPECT_EQ(strip_white_space("\xE3\x80"), "\xE3\x80");
}

// CR LF is one line end and a lone CR is another: CR, CR LF, LF, CR gives four. A byte-order mark
// is kept, so a caller still sees it.
TEST(DecodeText, LineEndsAndByteOrderMark) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a\r\nb\rc\n", "a\nb\nc\n"},
      {"\r\r\n\n\r", "\n\n\n\n"},
      {"\xEF\xBB\xBFk = 1\r\n", "\xEF\xBB\xBFk = 1\n"},
      {"no line end", "no line end"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_text(c.in), c.out);
}

TEST(DecodeText, InvalidNamesTheByte) {
  try {
    decode_text("ab\r\n\xC3\x28");
    FAIL() << "no error";
  } catch (const TextError& e) {
    // The position counts bytes of the input as given. CR LF fills bytes 2 and 3, so C3 is at 4;
    // counted after the line ends were unified it would be 3.
    EXPECT_STREQ(e.what(), "not valid UTF-8 at byte 4");
  }
}

}  // namespace
