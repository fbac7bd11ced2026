/*
 * Pins down how a raw profile value becomes a greeting or a password. Both functions take a
 * pointer that is null when the key is missing, and a value they cannot use gives a fallback, not
 * an error.
 */
#include <gtest/gtest.h>

#include <string>

#include "chat/support_page.hpp"

namespace {

using namespace selvod::chat;
using selvod::formats::Array;
using selvod::formats::LocalDate;
using selvod::formats::Value;

// Blanks beyond ASCII, such as U+3000, are stripped too, and a text of blanks alone counts as
// missing. Markup inside stays as it is.
TEST(Greeting, RuleForEachKindOfValue) {
  const std::string fallback = default_greeting;
  const struct {
    std::optional<Value> value;
    std::string shown;
  } cases[] = {
      {std::nullopt, fallback},
      {Value(""), fallback},
      {Value(" \t\n"), fallback},
      {Value("\u3000\u00a0\u2028"), fallback},
      {Value("  欢迎光临  "), "欢迎光临"},
      {Value("\u3000<b>欢迎</b>\u3000"), "<b>欢迎</b>"},
      {Value(42), "42"},
      {Value(true), "True"},
      {Value(false), "False"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(greeting_from(c.value ? &*c.value : nullptr), c.shown) << c.shown;
}

// Numbers are not turned into text as in the greeting: an unquoted 123456 gives the key.
TEST(Password, StrippedTextOrTheServerKey) {
  const std::string key = "k3yK3yk3yK3yk3yK3yk3yK3yk3yK3y01";
  const struct {
    std::optional<Value> value;
    std::string password;
  } cases[] = {
      {std::nullopt, key},
      {Value(""), key},
      {Value(" \u3000 "), key},
      {Value(123456), key},
      {Value(1.5), key},
      {Value(true), key},
      {Value(LocalDate{2026, 1, 2}), key},
      {Value(Array{Value("pw")}), key},
      {Value("pw"), "pw"},
      {Value("  p w\t"), "p w"},
      {Value("密码"), "密码"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_password(c.value ? &*c.value : nullptr, key), c.password) << c.password;
}

}  // namespace
