#include "chat/message.hpp"

#include "formats/json.hpp"

namespace selvod::chat {

std::string structured_text(const formats::Table& data) {
  return formats::write_json(formats::Value(data));
}

PeerMessage::PeerMessage(std::string_view payload) {
  formats::Value parsed;
  try {
    parsed = formats::read_json(payload);
  } catch (const formats::JsonError& e) {
    throw MessageError(std::string("the message is not JSON: ") + e.what());
  }
  auto* object = parsed.get_if<formats::Table>();
  if (!object) throw MessageError("the message is not a JSON object");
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

std::string record_text(const formats::Value& msg) {
  if (auto* s = msg.get_if<std::string>()) return *s;
  if (auto* i = msg.get_if<std::int64_t>()) return std::to_string(*i);
  if (auto* b = msg.get_if<formats::BigInt>()) return b->decimal;
  if (auto* b = msg.get_if<bool>()) return *b ? "True" : "False";
  if (msg.is<formats::Null>()) return "None";
  return formats::write_json(msg);
}

}  // namespace selvod::chat
