/*
 * Checks the text comparison and the two kinds of token. A visitor token is a bare digest bound to
 * the server key and a dialog index; an agent token is a stamp, a "|" and a digest bound to the
 * key, agent id, stamp and index. Checking an agent token ends in one of three ways: the stamp
 * when it holds, nullopt when it does not match, and BadAgentToken when there is no "|" to split
 * at.
 */
#include "chat/tokens.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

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
  // The explicit length 3 keeps the bytes after the NUL; built from the bare literals, both texts
  // would be just "a" and compare equal.
  EXPECT_FALSE(same_text(std::string("a\0b", 3), std::string("a\0c", 3)));
}

// 64 hex digits stand for 256 bits.
bool lower_hex_digest(std::string_view text) {
  return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

std::string upper_case(std::string text) {
  // The cast is needed because toupper is undefined for a negative char. Digits, "_" and "|" pass
  // through unchanged, so only the digest's letters differ.
  for (char& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return text;
}

std::string digest_of(const std::string& agent_token) {
  // Without a "|" find gives npos, and adding 1 wraps it to 0, so the whole text would come back.
  return agent_token.substr(agent_token.find('|') + 1);
}

TEST(VisitorToken, ChecksOnlyForItsOwnIndexAndKey) {
  const std::string token = visitor_token(key, "7");
  EXPECT_TRUE(lower_hex_digest(token)) << token;
  EXPECT_TRUE(check_visitor_token(key, "7", token));

  std::string edited = token;
  // Picks a digit sure to differ from the last one, so the edited token is still 64 lower-case hex
  // digits and can only fail on its value.
  edited.back() = edited.back() == '0' ? '1' : '0';
  const std::string agent = agent_token(key, "agent1", "2026", "1");
  const struct {
    const char* what;
    std::string key, index, presented;
  } refused[] = {
      {"another index", key, "17", token},
      {"a restart (another key)", "another key", "7", token},
      {"upper-case hex", key, "7", upper_case(token)},
      {"a trailing blank", key, "7", token + " "},
      {"one digit edited", key, "7", edited},
      {"the empty text", key, "7", ""},
      // Plain concatenation made the agent digest of stamp "2026" and index "1"
      // the visitor token of dialog "20261".
      {"an agent token's digest", key, "20261", digest_of(agent)},
  };
  for (const auto& c : refused)
    EXPECT_FALSE(check_visitor_token(c.key, c.index, c.presented)) << c.what;
}

TEST(AgentToken, ChecksOnlyForItsAgentIndexStampAndKey) {
  const std::string stamp = "20261221_235958";
  const std::string token = agent_token(key, "agent1", stamp, "12");
  // Stops the test here if the stamp prefix is wrong, since the checks below take the token apart
  // at its "|".
  ASSERT_EQ(token.substr(0, stamp.size() + 1), stamp + "|");
  EXPECT_TRUE(lower_hex_digest(digest_of(token))) << token;
  EXPECT_EQ(check_agent_token(key, "agent1", "12", token), stamp);

  std::string forged_stamp = token;
  forged_stamp[0] = '1';
  std::string edited = token;
  edited.back() = edited.back() == '0' ? '1' : '0';
  // In the shifted row the stamp plus "1" with index "2" joins to the same characters as the stamp
  // with index "12", so it is refused only if the digest marks where each field ends.
  const struct {
    const char* what;
    std::string key, agent_id, index, presented;
  } refused[] = {
      {"another index", key, "agent1", "13", token},
      {"another agent's route", key, "agent2", "12", token},
      {"a restart (another key)", "another key", "agent1", "12", token},
      {"a forged stamp", key, "agent1", "12", forged_stamp},
      {"one digit edited", key, "agent1", "12", edited},
      {"upper-case hex", key, "agent1", "12", upper_case(token)},
      // Split at the first "|": a further "|" belongs to the digest and spoils it.
      {"a further \"|\"", key, "agent1", "12", token + "|"},
      // The stamp's last character moved into the index: the fields have bounds.
      {"a shifted field bound", key, "agent1", "2", stamp + "1|" + digest_of(token)},
      // Plain concatenation made the visitor token of dialog "12" the agent digest
      // of stamp "1" and index "2".
      {"a visitor token", key, "agent1", "2", "1|" + visitor_token(key, "12")},
      {"a visitor token with an empty stamp", key, "agent1", "1", "|" + visitor_token(key, "1")},
  };
  for (const auto& c : refused)
    EXPECT_EQ(check_agent_token(c.key, c.agent_id, c.index, c.presented), std::nullopt) << c.what;

  // With no "|" at all the token has no stamp to return or compare, so these throw where the rows
  // above give nullopt.
  EXPECT_THROW(check_agent_token(key, "agent1", "12", stamp + digest_of(token)), BadAgentToken);
  EXPECT_THROW(check_agent_token(key, "agent1", "12", ""), BadAgentToken);
}

}  // namespace
