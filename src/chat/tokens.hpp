#pragma once
// Client tokens: recomputed from the server key whenever one is made or checked.
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace selvod::chat {

// Equality of two texts whose running time depends on their lengths only, not on
// where they first differ.
bool same_text(std::string_view expected, std::string_view presented);

// SHA-256 hex of key + dialog index.
std::string visitor_token(std::string_view key, std::string_view dialog_index);
bool check_visitor_token(std::string_view key, std::string_view dialog_index,
                         std::string_view presented);

// The stamp, "|", then the SHA-256 hex of key + stamp + login-point index.
std::string agent_token(std::string_view key, std::string_view connect_time,
                        std::string_view support_index);

struct BadAgentToken : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The stamp the token carries when it checks for `support_index`, else nothing.
// Throws BadAgentToken for a token without "|".
std::optional<std::string> check_agent_token(std::string_view key, std::string_view support_index,
                                             std::string_view presented);

}  // namespace selvod::chat
