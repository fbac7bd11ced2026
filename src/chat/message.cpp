/*
 * Turns a peer's raw payload into a checked object: parse failures and wrong kinds both surface as
 * MessageError, and text builds on field, so a missing member is reported before a wrong kind.
 */
#include "chat/message.hpp"

#include "formats/json.hpp"

namespace selvod::chat {

PeerMessage::PeerMessage(std::string_view payload) {
  formats::Value parsed;
  try {
    parsed = formats::read_json(payload);
  } catch (const formats::JsonError& e) {
    throw MessageError(std::string("the message is not JSON: ") + e.what());
  }
  auto* object = parsed.get_if<formats::Table>();
  if (!object) throw MessageError("the message is not a JSON object");
  // members_ must be filled before the next step, because text looks the name up there.
  members_ = std::move(*object);
  type_ = text("type");
}

const formats::Value& PeerMessage::field(std::string_view name) const {
  const formats::Value* value = members_.find(name);
  if (!value) throw MessageError("the message has no field \"" + std::string(name) + "\"");
  return *value;
}

const std::string& PeerMessage::text(std::string_view name) const {
  const auto* value = field(name).get_if<std::string>();
  if (!value) throw MessageError("the field \"" + std::string(name) + "\" is not text");
  return *value;
}

}  // namespace selvod::chat
