/*
 * Makes and checks tokens without storing any: each check recomputes the digest from the key and
 * compares it through same_text. A visitor token is the bare digest, while an agent token also
 * carries its stamp in plain text, because the check needs that stamp to rebuild the digest.
 */
#include "chat/tokens.hpp"

#include <string>

#include "platform/digest.hpp"

namespace selvod::chat {

bool same_text(std::string_view expected, std::string_view presented) {
  // Every character of the presented text is looked at, matching or not.
  volatile unsigned char diff = expected.size() == presented.size() ? 0 : 1;
  for (std::size_t i = 0; i < presented.size(); ++i) {
    // Past the end of expected a zero stands in, so a longer presented text is not compared out of
    // bounds. With "ab" against "abc", diff already starts at 1 from the lengths, and the third
    // step compares 0 with 'c'.
    const unsigned char want = i < expected.size() ? static_cast<unsigned char>(expected[i])
                                                   : static_cast<unsigned char>(0);
    // Bits are only ever added to diff, so one mismatch cannot be cancelled by later matches.
    diff = diff | static_cast<unsigned char>(want ^ static_cast<unsigned char>(presented[i]));
  }
  return diff == 0;
}

std::string visitor_token(std::string_view key, std::string_view dialog_index) {
  std::string data(key);
  data += dialog_index;
  return platform::sha256_hex(data);
}

bool check_visitor_token(std::string_view key, std::string_view dialog_index,
                         std::string_view presented) {
  return same_text(visitor_token(key, dialog_index), presented);
}

namespace {
std::string agent_digest(std::string_view key, std::string_view stamp,
                         std::string_view support_index) {
  std::string data(key);
  data += stamp;
  data += support_index;
  return platform::sha256_hex(data);
}
}  // namespace

std::string agent_token(std::string_view key, std::string_view connect_time,
                        std::string_view support_index) {
  std::string token(connect_time);
  token += '|';
  token += agent_digest(key, connect_time, support_index);
  return token;
}

std::optional<std::string> check_agent_token(std::string_view key, std::string_view support_index,
                                             std::string_view presented) {
  // Splits at the first bar, so a stamp must not contain one itself; the hex digest after it never
  // does.
  const auto bar = presented.find('|');
  if (bar == std::string_view::npos) throw BadAgentToken("the agent token has no \"|\"");
  const std::string_view stamp = presented.substr(0, bar);
  // The stamp comes from the client, but the digest covers it together with the index, so changing
  // either one makes the comparison fail. A stamp that is returned is therefore the one the token
  // was made with.
  if (!same_text(agent_digest(key, stamp, support_index), presented.substr(bar + 1)))
    return std::nullopt;
  return std::string(stamp);
}

}  // namespace selvod::chat
