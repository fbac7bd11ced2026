/*
 * Makes and checks the client tokens of visitors and agents without storing any. A check
 * recomputes the digest from the server key and the claimed fields and compares it through
 * same_text. An agent token also carries its stamp in clear, so the check can read the stamp back
 * and feed it into the same digest.
 */
#include "chat/tokens.hpp"

#include <initializer_list>
#include <string>

#include "formats/text.hpp"
#include "platform/digest.hpp"

namespace selvod::chat {

bool same_text(std::string_view expected, std::string_view presented) {
  // Every character of the presented text is looked at, matching or not.
  volatile unsigned char diff = expected.size() == presented.size() ? 0 : 1;
  // Differences are only ever OR-ed in, so once diff is non-zero it stays so. With "ab" expected
  // and "abc" presented, diff starts at 1 and the missing third byte is compared as 0.
  for (std::size_t i = 0; i < presented.size(); ++i) {
    const unsigned char want = i < expected.size() ? static_cast<unsigned char>(expected[i])
                                                   : static_cast<unsigned char>(0);
    diff = diff | static_cast<unsigned char>(want ^ static_cast<unsigned char>(presented[i]));
  }
  return diff == 0;
}

namespace {

// The label and the fields, each as its length in bytes, ":" and its bytes. A field
// is digested as UTF-8, so one holding an unpaired surrogate forms no token.
std::string encode(std::initializer_list<std::string_view> fields) {
  std::string data;
  for (std::string_view field : fields) {
    formats::require_utf8(field, "a client token's field");
    // For the visitor token of dialog "7" the data is "13:visitor token1:7". The lengths keep
    // field borders apart: "1","23" gives "1:12:23", while "12","3" gives "2:121:3".
    data += std::to_string(field.size());
    data += ':';
    data += field;
  }
  return data;
}

std::string agent_digest(std::string_view key, std::string_view agent_id, std::string_view stamp,
                         std::string_view support_index) {
  return platform::hmac_sha256_hex(key, encode({"agent token", agent_id, stamp, support_index}));
}

}  // namespace

std::string visitor_token(std::string_view key, std::string_view dialog_index) {
  return platform::hmac_sha256_hex(key, encode({"visitor token", dialog_index}));
}

bool check_visitor_token(std::string_view key, std::string_view dialog_index,
                         std::string_view presented) {
  return same_text(visitor_token(key, dialog_index), presented);
}

std::string agent_token(std::string_view key, std::string_view agent_id,
                        std::string_view connect_time, std::string_view support_index) {
  std::string token(connect_time);
  token += '|';
  token += agent_digest(key, agent_id, connect_time, support_index);
  return token;
}

std::optional<std::string> check_agent_token(std::string_view key, std::string_view agent_id,
                                             std::string_view support_index,
                                             std::string_view presented) {
  // Splits at the first bar, so a stamp must not contain one itself or its token would not check.
  const auto bar = presented.find('|');
  if (bar == std::string_view::npos) throw BadAgentToken("the agent token has no \"|\"");
  const std::string_view stamp = presented.substr(0, bar);
  // The stamp comes from the client, but the digest covers it, so a changed stamp, agent id or
  // index makes the comparison fail.
  if (!same_text(agent_digest(key, agent_id, stamp, support_index), presented.substr(bar + 1)))
    return std::nullopt;
  return std::string(stamp);
}

}  // namespace selvod::chat
