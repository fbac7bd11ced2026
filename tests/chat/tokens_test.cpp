/*
 * Tests the text comparison and the two kinds of token a client presents to resume. A visitor
 * token is the digest of key and dialog index; an agent token is a stamp, a "|" and the digest of
 * key, stamp and login index. A check needs just the key, the index and the token, so a change to
 * one of them makes it fail.
 */
#include "chat/tokens.hpp"

#include <gtest/gtest.h>

#include <string>

#include "platform/digest.hpp"

namespace {

using namespace selvod::chat;
const std::string key = "AbCdEfGhIjKlMnOpQrStUvWxYz012345";

TEST(SameText, AgreesWithPlainEquality) {
  const struct {
    const char* expected;
    const char* presented;
  } cases[] = {{"", ""},    {"abc", "abc"}, {"abc", "abd"}, {"abc", "ab"},    {"ab", "abc"},
               {"abc", ""}, {"", "abc"},    {"abc", "ABC"}, {"密码", "密码"}, {"密码", "密马"}};
  for (const auto& c : cases) {
    EXPECT_EQ(same_text(c.expected, c.presented),
              std::string_view(c.expected) == std::string_view(c.presented))
        << c.expected << " vs " << c.presented;
  }
  // A difference hidden behind equal leading bytes, or in the last byte.
  EXPECT_FALSE(same_text(std::string(100, 'x') + "y", std::string(101, 'x')));
  // The length 3 is given because a plain literal would end at the NUL; a comparison that stopped
  // there would see "a" twice and call the two equal.
  EXPECT_FALSE(same_text(std::string("a\0b", 3), std::string("a\0c", 3)));
}

TEST(VisitorToken, IsTheDigestOfKeyAndIndexAndChecksExactly) {
  const std::string token = visitor_token(key, "7");
  EXPECT_EQ(token, selvod::platform::sha256_hex(key + "7"));
  EXPECT_EQ(token.size(), 64u);
  EXPECT_TRUE(check_visitor_token(key, "7", token));
  EXPECT_FALSE(check_visitor_token(key, "17", token));
  EXPECT_FALSE(check_visitor_token("another key", "7", token));
  std::string upper = token;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // The hex digits must match in case too, although both spellings stand for the same bytes.
  EXPECT_FALSE(check_visitor_token(key, "7", upper));
  EXPECT_FALSE(check_visitor_token(key, "7", token + " "));
}

TEST(AgentToken, CarriesTheStampAndChecksForItsIndexOnly) {
  const std::string stamp = "20261221_235958";
  const std::string token = agent_token(key, stamp, "3");
  EXPECT_EQ(token, stamp + "|" + selvod::platform::sha256_hex(key + stamp + "3"));

  // Success yields the stamp cut from the token rather than a bare true; a digest that does not
  // match yields nullopt.
  EXPECT_EQ(check_agent_token(key, "3", token), stamp);
  EXPECT_EQ(check_agent_token(key, "4", token), std::nullopt);
  EXPECT_EQ(check_agent_token("another key", "3", token), std::nullopt);

  // The stamp is part of the digest: a forged stamp fails.
  std::string forged = token;
  forged[0] = '1';
  EXPECT_EQ(check_agent_token(key, "3", forged), std::nullopt);

  std::string upper = token;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_EQ(check_agent_token(key, "3", upper), std::nullopt);

  // Split at the first "|": a further "|" belongs to the digest and spoils it.
  EXPECT_EQ(check_agent_token(key, "3", token + "|"), std::nullopt);
  // Without a "|" the token cannot be split into stamp and digest, which is reported by an
  // exception and not by nullopt; the empty token falls under the same rule.
  EXPECT_THROW(check_agent_token(key, "3", stamp + selvod::platform::sha256_hex(key + stamp + "3")),
               BadAgentToken);
  EXPECT_THROW(check_agent_token(key, "3", ""), BadAgentToken);
}

}  // namespace
