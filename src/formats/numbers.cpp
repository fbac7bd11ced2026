/*
 * Converts between number text and integers or doubles. Both parsers check UTF-8, strip white
 * space and let `Scanner` rewrite digits of any script as ASCII; the integer one then works on the
 * text alone, so width is no limit, while the float one hands a normalised copy to
 * `std::from_chars`. The other way, `float_text` lays out the shortest round-trip digits and
 * `truncated_decimal` expands a double exactly in base 10^9.
 */
#include "formats/numbers.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "formats/ascii.hpp"
#include "formats/text.hpp"
#include "formats/unicode_digits.hpp"

namespace selvod::formats {

// Expects canonical decimal text: whatever `from_chars` cannot read whole as 64 bits, too large or
// malformed alike, goes on to `BigInt` as it stands. 9223372036854775807 becomes an `int64_t`,
// 9223372036854775808 a `BigInt`.
Value integer_value(std::string decimal) {
  std::int64_t n = 0;
  const char* end = decimal.data() + decimal.size();
  const auto [ptr, ec] = std::from_chars(decimal.data(), end, n);
  if (ec == std::errc() && ptr == end) return Value(n);
  return Value(BigInt{std::move(decimal)});
}

std::string float_text(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";

  // The shortest round-trip digits and their exponent, e.g. "-1.25e+03".
  char buf[64];
  const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<std::size_t>(result.ptr - buf));
  const std::size_t e_at = sci.find('e');
  const bool negative = sci.front() == '-';
  std::string digits;
  for (char c : sci.substr(negative ? 1 : 0, e_at - (negative ? 1 : 0)))
    if (c != '.') digits += c;
  // `atoi` needs a terminated string, which a view into `buf` is not; it reads "+03" as 3.
  const int exponent = std::atoi(std::string(sci.substr(e_at + 1)).c_str());

  std::string out = negative ? "-" : "";
  if (exponent >= -4 && exponent <= 15) {
    if (exponent >= 0) {
      // -1250 gives digits 125 and exponent 3, so `int_len` is 4: one zero is added, then ".0",
      // which keeps the text distinct from an integer's. 12.5 has `int_len` 2 and is split after
      // the 2.
      const auto int_len = static_cast<std::size_t>(exponent) + 1;
      if (digits.size() <= int_len) {
        out += digits;
        out.append(int_len - digits.size(), '0');
        out += ".0";
      } else {
        out.append(digits, 0, int_len);
        out += '.';
        out.append(digits, int_len);
      }
    } else {
      out += "0.";
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += digits;
    }
    return out;
  }
  out += digits.front();
  if (digits.size() > 1) {
    out += '.';
    out.append(digits, 1);
  }
  out += exponent < 0 ? "e-" : "e+";
  const int magnitude = std::abs(exponent);
  if (magnitude < 10) out += '0';
  out += std::to_string(magnitude);
  return out;
}

int decimal_digit_value(char32_t c) {
  if (c < 0x660) return c >= U'0' && c <= U'9' ? static_cast<int>(c - U'0') : -1;
  const auto* starts = std::begin(unicode_digits::run_starts);
  const auto* ends = std::end(unicode_digits::run_starts);
  // The table must be sorted. `upper_bound` finds the first run starting after `c`, so the run
  // before it is the only one that can hold `c`; an offset of ten or more lies past that run's
  // end.
  const auto* run = std::upper_bound(starts, ends, c);
  if (run == starts) return -1;
  const char32_t offset = c - *(run - 1);
  return offset < 10 ? static_cast<int>(offset) : -1;
}

namespace {

// Around a number the white space of text stripping counts, less U+001C..U+001F.
std::string_view strip_number_space(std::string_view text) {
  return strip_if(text, [](char32_t c) { return is_white_space(c) && !(c >= 0x1C && c <= 0x1F); });
}

// Reads the number's characters one at a time, digits of any script made ASCII.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  bool at_end() const { return pos_ == text_.size(); }

  bool take(char ascii) {
    if (at_end() || text_[pos_] != ascii) return false;
    ++pos_;
    return true;
  }

  // Digits with single underscores between them, appended as ASCII; false when
  // there is no digit or an underscore is misplaced.
  bool digits(std::string& out) {
    bool any = false;
    while (!at_end()) {
      std::size_t next = pos_;
      // `next_code_point` moves `next`; `pos_` follows only when a digit was read, so the scan
      // stops on the first other character and the caller can test for it.
      const int value = decimal_digit_value(next_code_point(text_, next));
      if (value >= 0) {
        out += static_cast<char>('0' + value);
        pos_ = next;
        any = true;
        continue;
      }
      if (any && text_[pos_] == '_') {
        std::size_t after = pos_ + 1;
        // 1_000 becomes 1000, while 1_ and 1__0 fail here. A leading underscore leaves `any` false
        // and fails at the end.
        if (after < text_.size() && decimal_digit_value(next_code_point(text_, after)) >= 0) {
          pos_ += 1;
          continue;
        }
        return false;
      }
      break;
    }
    return any;
  }

  bool starts_digit() const {
    if (at_end()) return false;
    std::size_t next = pos_;
    return decimal_digit_value(next_code_point(text_, next)) >= 0;
  }

  std::string_view rest() const { return text_.substr(pos_); }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

bool equals_ignoring_case(std::string_view text, std::string_view lower) {
  return ascii_iequals(text, lower);
}

}  // namespace

std::optional<std::string> parse_integer_text(std::string_view text) {
  if (!is_valid_utf8(text)) return std::nullopt;
  Scanner scan(strip_number_space(text));
  const bool negative = scan.take('-');
  if (!negative) scan.take('+');
  std::string digits;
  if (!scan.digits(digits) || !scan.at_end()) return std::nullopt;
  // For 007 this is 2. For 000 the search returns `npos` and the minimum keeps the last zero; -0
  // loses its sign on the next line.
  const std::size_t first = std::min(digits.find_first_not_of('0'), digits.size() - 1);
  std::string out = negative && digits[first] != '0' ? "-" : "";
  out.append(digits, first);
  return out;
}

std::optional<double> parse_float_text(std::string_view text) {
  if (!is_valid_utf8(text)) return std::nullopt;
  Scanner scan(strip_number_space(text));
  const bool negative = scan.take('-');
  if (!negative) scan.take('+');
  const std::string_view word = scan.rest();
  if (equals_ignoring_case(word, "inf") || equals_ignoring_case(word, "infinity"))
    return negative ? -HUGE_VAL : HUGE_VAL;
  if (equals_ignoring_case(word, "nan")) return std::nan("");

  std::string number = negative ? "-" : "";
  std::string integer, fraction;
  // A missing part is allowed, a badly written one is not: .5 and 5. pass, 1_.5 fails.
  if (scan.starts_digit() && !scan.digits(integer)) return std::nullopt;
  if (scan.take('.')) {
    if (scan.starts_digit() && !scan.digits(fraction)) return std::nullopt;
  }
  if (integer.empty() && fraction.empty()) return std::nullopt;
  number += integer.empty() ? "0" : integer;
  number += '.';
  number += fraction.empty() ? "0" : fraction;
  std::string exponent;
  if (scan.take('e') || scan.take('E')) {
    exponent = "e";
    if (scan.take('-'))
      exponent += '-';
    else
      scan.take('+');
    if (!scan.digits(exponent)) return std::nullopt;
  }
  if (!scan.at_end()) return std::nullopt;
  number += exponent;

  double value = 0;
  const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    // Too large gives infinity and too small zero, with the number's sign. The
    // leading significant digit's exponent tells which.
    const std::string all = integer + fraction;
    // `from_chars` leaves `value` unset on a range error. For 0.001e-400 `lead` is 3 in "0001", so
    // the magnitude is 1 - 3 - 1 = -3, then -403 with the exponent: zero. 1e400 gives 400:
    // infinity.
    const std::size_t lead = all.find_first_not_of('0');
    long long magnitude = static_cast<long long>(integer.size()) - static_cast<long long>(lead) - 1;
    if (exponent.size() > 1) {
      const bool down = exponent[1] == '-';
      std::string_view e_digits = std::string_view(exponent).substr(down ? 2 : 1);
      e_digits.remove_prefix(std::min(e_digits.find_first_not_of('0'), e_digits.size()));
      // More than nine digits are capped at 10^9, which keeps `stoll` from overflowing; the added
      // "0" covers an exponent of zeros only, which is empty by now.
      const long long e =
          e_digits.size() > 9 ? 1000000000 : std::stoll("0" + std::string(e_digits));
      magnitude += down ? -e : e;
    }
    if (lead == std::string::npos) magnitude = -1;  // zero
    value = magnitude > 0 ? HUGE_VAL : 0.0;
    if (negative) value = -value;
  } else if (result.ec != std::errc{} || result.ptr != number.data() + number.size()) {
    return std::nullopt;
  }
  return value;
}

std::string truncated_decimal(double value) {
  if (!std::isfinite(value))
    throw std::invalid_argument("a NaN or an infinity has no integer part");
  double whole = std::trunc(value);
  // Also catches -0.5, which truncates to -0 and is written without a sign. Returning here keeps
  // `limbs` non-empty for `back()`.
  if (whole == 0) return "0";
  const bool negative = whole < 0;
  int exponent = 0;
  // whole = mantissa * 2^shift with a 53-bit integer mantissa.
  const double fraction = std::frexp(std::fabs(whole), &exponent);
  auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
  int shift = exponent - 53;
  if (shift < 0) {
    // The bits shifted out are zeros, as `whole` is an integer: 10 has fraction 0.625 and exponent
    // 4, and its mantissa shifted right by 49 is 10.
    mantissa >>= -shift;
    shift = 0;
  }
  // Base 10^9 limbs, least significant first.
  std::vector<std::uint32_t> limbs;
  for (std::uint64_t m = mantissa; m != 0; m /= 1000000000) limbs.push_back(m % 1000000000);
  while (shift > 0) {
    // A limb is below 2^30, so a step of at most 32 bits keeps product and carry within 64 bits.
    const int step = std::min(shift, 32);
    shift -= step;
    std::uint64_t carry = 0;
    for (auto& limb : limbs) {
      const std::uint64_t product = (static_cast<std::uint64_t>(limb) << step) + carry;
      limb = static_cast<std::uint32_t>(product % 1000000000);
      carry = product / 1000000000;
    }
    // The carry stays below 2^32 but can exceed one limb, so up to two limbs are added.
    while (carry != 0) {
      limbs.push_back(static_cast<std::uint32_t>(carry % 1000000000));
      carry /= 1000000000;
    }
  }
  std::string out = negative ? "-" : "";
  out += std::to_string(limbs.back());
  for (std::size_t i = limbs.size() - 1; i-- > 0;) {
    const std::string part = std::to_string(limbs[i]);
    // Lower limbs need their leading zeros: limbs 7 and 1, least significant first, print as
    // 1000000007.
    out.append(9 - part.size(), '0');
    out += part;
  }
  return out;
}

}  // namespace selvod::formats
