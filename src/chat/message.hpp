#pragma once
// The chat's frames: structured messages out, peers' JSON messages in.
#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "formats/json.hpp"
#include "formats/value.hpp"

namespace selvod::chat {

// A message that cannot be read: not JSON, not an object, a field missing or of
// the wrong kind. Its handling ends silently.
struct MessageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The text of a structured message: the members in the table's order.
std::string structured_text(formats::Table data);

// A peer's message: a JSON object with a text `type`. It is checked whole when
// made, and its fields stay as their source text until they are used, so a large
// message is held once, as it came. It views the payload, which must outlive it.
class PeerMessage {
 public:
  // The fields the chat reads.
  static constexpr std::array<std::string_view, 7> fields = {
      "type", "password", "dialog_index", "client_token", "support_index", "keyword", "msg"};

  // Throws MessageError for text that is not a JSON object or has no text `type`.
  explicit PeerMessage(std::string_view payload);

  const std::string& type() const { return type_; }
  // One of `fields`; throws MessageError when the message lacks it.
  const formats::RawJson& field(std::string_view name) const;
  // Throws MessageError when the field is missing or not text. A text that holds
  // an unpaired surrogate is returned as read (WTF-8): compared, it equals no
  // text of the process; written out, it fails.
  std::string text(std::string_view name) const;

 private:
  std::array<std::optional<formats::RawJson>, fields.size()> values_;
  std::string type_;
};

// The visitor's message as its bound agent receives it.
std::string forward_text(std::string_view dialog_index, const formats::RawJson& msg,
                         const formats::Value& auto_answer);

// A visitor's or agent's msg as the records show it: text unchanged, integers in
// decimal, True, False, None; other kinds as their JSON text.
std::string record_text(const formats::RawJson& msg);

}  // namespace selvod::chat
