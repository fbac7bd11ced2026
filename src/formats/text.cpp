/*
 * Checks, decodes, writes and trims UTF-8 for the readers. invalid_utf8_offset holds the one
 * definition of validity: the yes/no test, the throwing checks and next_code_point all ask it, so
 * a change there changes them together. next_code_point feeds strip_if, which feeds
 * strip_white_space, while append_utf8 goes the other way, from a code point to bytes. The
 * functions share no state; a position is passed in and out by the caller.
 */
#include "formats/text.hpp"

namespace selvod::formats {

bool is_white_space(char32_t c) {
  if (c <= 0x7F) return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20);
  switch (c) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::size_t invalid_utf8_offset(std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char b = s[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    // Only the second byte's range depends on the lead byte; later bytes need just the 10xxxxxx
    // form. The bytes E0 80 80 fail here because 0x80 is below 0xA0.
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    // 0xC0 and 0xC1 are left out, since they could only begin overlong forms of ASCII.
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      if (b == 0xE0)
        lo = 0xA0;  // overlong
      else if (b == 0xED)
        hi = 0x9F;  // surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      if (b == 0xF0)
        lo = 0x90;  // overlong
      else if (b == 0xF4)
        hi = 0x8F;  // beyond U+10FFFF
    } else {
      return i;
    }
    // The length test comes first so that a sequence cut off by the end is reported at its lead
    // byte, before s[i + 1] is read.
    if (n - i < len || s[i + 1] < lo || s[i + 1] > hi) return i;
    for (std::size_t k = 2; k < len; ++k)
      if ((s[i + k] & 0xC0) != 0x80) return i;
    i += len;
  }
  return std::string_view::npos;
}

bool is_valid_utf8(std::string_view bytes) {
  return invalid_utf8_offset(bytes) == std::string_view::npos;
}

std::string utf8_failure(std::string_view what, std::string_view text, std::size_t bad) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[bad + k]); };
  if (text.size() - bad >= 3 && byte(0) == 0xED && byte(1) >= 0xA0 && byte(1) <= 0xBF &&
      (byte(2) & 0xC0) == 0x80) {
    // Puts the surrogate back together from its three bytes: ED A0 80 gives 0xD000 | 0x20 << 6 | 0
    // = 0xD800, printed as U+D800.
    const unsigned unit = 0xD000 | ((byte(1) & 0x3Fu) << 6) | (byte(2) & 0x3Fu);
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string name = "U+";
    for (int shift = 12; shift >= 0; shift -= 4) name += hex[(unit >> shift) & 0xF];
    return std::string(what) + " holds " + name +
           ", an unpaired surrogate, which UTF-8 cannot encode";
  }
  return std::string(what) + " is not valid UTF-8 at byte " + std::to_string(bad);
}

void require_utf8(std::string_view text, std::string_view what) {
  if (std::size_t bad = invalid_utf8_offset(text); bad != std::string_view::npos)
    throw EncodingError(utf8_failure(what, text, bad));
}

// The caller must ensure pos < text.size(), since the lead byte is read without a test.
char32_t next_code_point(std::string_view text, std::size_t& pos) {
  const auto b = static_cast<unsigned char>(text[pos]);
  if (b < 0x80) {
    pos += 1;
    return b;
  }
  // A rough length from the lead byte alone. A stray 0x80 also gets 2, and the validity check
  // below then turns it down.
  const std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
  // Bytes that are not valid UTF-8 read as U+FFFD one at a time, never past the end.
  if (invalid_utf8_offset(text.substr(pos, length)) != std::string_view::npos ||
      text.size() - pos < length) {
    pos += 1;
    return 0xFFFD;
  }
  auto cont = [&](std::size_t k) {
    return static_cast<char32_t>(static_cast<unsigned char>(text[pos + k]) & 0x3F);
  };
  char32_t c;
  if (length == 2)
    c = (static_cast<char32_t>(b & 0x1F) << 6) | cont(1);
  else if (length == 3)
    c = (static_cast<char32_t>(b & 0x0F) << 12) | (cont(1) << 6) | cont(2);
  else
    c = (static_cast<char32_t>(b & 0x07) << 18) | (cont(1) << 12) | (cont(2) << 6) | cont(3);
  pos += length;
  return c;
}

// Takes any value without a check, so callers pass Unicode scalar values only. U+20AC takes the
// third branch and becomes E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string_view strip_if(std::string_view text, bool (*is_space)(char32_t)) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    if (!is_space(next_code_point(text, next))) break;
    begin = next;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Finds the start of the last character by stepping back over 10xxxxxx bytes: for U+3000,
    // stored as E3 80 80, that is two steps. It never passes begin, so the front already stripped
    // is not read again.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t pos = start;
    if (!is_space(next_code_point(text, pos))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string_view strip_white_space(std::string_view text) {
  return strip_if(text, is_white_space);
}

std::string decode_text(std::string bytes) {
  if (std::size_t bad = invalid_utf8_offset(bytes); bad != std::string::npos)
    throw TextError("not valid UTF-8 at byte " + std::to_string(bad));
  // Text without a CR is handed back as it came, with no second buffer built.
  if (bytes.find('\r') == std::string::npos) return bytes;
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\r') {
      out += bytes[i];
      continue;
    }
    out += '\n';
    // Skips the LF of a CR LF pair, whose line end was already written; otherwise one line end
    // would become two.
    if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
  }
  return out;
}

}  // namespace selvod::formats
