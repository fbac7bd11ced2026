#include "formats/toml_integer.hpp"

#include <charconv>
#include <cstdint>
#include <vector>

#include "formats/hex.hpp"
#include "formats/numbers.hpp"

namespace selvod::formats {

namespace {

int digit_value(char c, int base) {
  const int v = hex_value(c);
  return v < base ? v : -1;
}

// Digits of `base` with single underscores between them, without the
// underscores; nullopt when a character or an underscore is out of place.
std::optional<std::string> digits_of(std::string_view text, int base) {
  std::string digits;
  digits.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '_') {
      if (digits.empty() || i + 1 == text.size() || digit_value(text[i + 1], base) < 0)
        return std::nullopt;
      continue;
    }
    if (digit_value(text[i], base) < 0) return std::nullopt;
    digits += text[i];
  }
  if (digits.empty()) return std::nullopt;
  return digits;
}

// Digits of a power-of-two base as canonical decimal text. Limbs hold nine
// decimal digits each, least significant first; digits go in by chunks whose
// value stays below 2^28, so a limb times a chunk's scale fits 64 bits.
std::string decimal_of(std::string_view digits, int base, int bits_per_digit) {
  std::vector<std::uint32_t> limbs;
  constexpr std::uint64_t limb_base = 1'000'000'000;
  const std::size_t chunk = static_cast<std::size_t>(28 / bits_per_digit);
  for (std::size_t at = 0; at < digits.size(); at += chunk) {
    const std::string_view part = digits.substr(at, chunk);
    std::uint64_t carry = 0;
    for (char c : part) carry = carry * static_cast<std::uint64_t>(base) + digit_value(c, base);
    const std::uint64_t scale = std::uint64_t{1} << (part.size() * bits_per_digit);
    for (auto& limb : limbs) {
      const std::uint64_t v = limb * scale + carry;
      limb = static_cast<std::uint32_t>(v % limb_base);
      carry = v / limb_base;
    }
    for (; carry > 0; carry /= limb_base)
      limbs.push_back(static_cast<std::uint32_t>(carry % limb_base));
  }
  if (limbs.empty()) return "0";
  std::string out = std::to_string(limbs.back());
  for (std::size_t i = limbs.size() - 1; i-- > 0;) {
    const std::string part = std::to_string(limbs[i]);
    out.append(9 - part.size(), '0');
    out += part;
  }
  return out;
}

}  // namespace

TomlInteger read_toml_integer(std::string_view token) {
  int base = 10, bits = 0;
  if (token.size() > 2 && token[0] == '0') {
    if (token[1] == 'x') base = 16, bits = 4;
    if (token[1] == 'o') base = 8, bits = 3;
    if (token[1] == 'b') base = 2, bits = 1;
  }
  bool negative = false;
  if (base != 10) {
    token.remove_prefix(2);
  } else if (!token.empty() && (token[0] == '+' || token[0] == '-')) {
    negative = token[0] == '-';
    token.remove_prefix(1);
  }
  auto digits = digits_of(token, base);
  // A decimal integer has no leading zero, other than zero itself.
  if (!digits || (base == 10 && (*digits)[0] == '0' && digits->size() > 1)) return {};
  if (digits->size() > max_integer_digits) return {TomlInteger::Kind::too_long, {}};
  std::string decimal = base == 10 ? std::move(*digits) : decimal_of(*digits, base, bits);
  if (negative && decimal != "0") decimal.insert(0, 1, '-');
  return {TomlInteger::Kind::read, integer_value(std::move(decimal))};
}

}  // namespace selvod::formats
