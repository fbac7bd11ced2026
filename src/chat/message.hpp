#pragma once
// The chat's frames: structured messages out, peers' JSON messages in.
#include <stdexcept>
#include <string>
#include <string_view>

#include "formats/value.hpp"

namespace selvod::chat {

// A message that cannot be read: not JSON, not an object, a field missing or of
// the wrong kind. Its handling ends silently.
struct MessageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The text of a structured message: the members in the table's order.
std::string structured_text(formats::Table data);

// A peer's message: a JSON object with a text `type`; fields are read on demand,
// in the order the caller asks for them.
class PeerMessage {
 public:
  // Throws MessageError for text that is not a JSON object or has no text `type`.
  explicit PeerMessage(std::string_view payload);

  const std::string& type() const { return type_; }
  // Throws MessageError when the field is missing.
  const formats::Value& field(std::string_view name) const;
  // Throws MessageError when the field is missing or not text.
  const std::string& text(std::string_view name) const;
  const formats::Table& members() const { return members_; }

 private:
  formats::Table members_;
  std::string type_;
};

// The visitor's message as its bound agent receives it.
std::string forward_text(std::string_view dialog_index, const formats::Value& msg,
                         const formats::Value& auto_answer);

// A visitor's or agent's msg as the records show it: text unchanged, integers in
// decimal, True, False, None; other kinds as their JSON text.
std::string record_text(const formats::Value& msg);

}  // namespace selvod::chat
