#pragma once
// Client tokens: recomputed from the server key whenever one is made or checked.
// Each is an HMAC-SHA-256 under the server key of its kind's label and its fields,
// every one of them length-prefixed, so no token of one kind or for one set of
// fields can pass for another.
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace selvod::chat {

// Equality of two texts whose running time depends on their lengths only, not on
// where they first differ.
bool same_text(std::string_view expected, std::string_view presented);

// 64 lower-case hex digits for the dialog index.
std::string visitor_token(std::string_view key, std::string_view dialog_index);
bool check_visitor_token(std::string_view key, std::string_view dialog_index,
                         std::string_view presented);

// The stamp, "|", then 64 lower-case hex digits for the agent id, the stamp and the
// login-point index.
std::string agent_token(std::string_view key, std::string_view agent_id,
                        std::string_view connect_time, std::string_view support_index);

struct BadAgentToken : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The stamp the token carries when it checks for `agent_id` and `support_index`,
// else nothing. Throws BadAgentToken for a token without "|".
std::optional<std::string> check_agent_token(std::string_view key, std::string_view agent_id,
                                             std::string_view support_index,
                                             std::string_view presented);

}  // namespace selvod::chat
