/*
 * Checks a peer's payload once, in the constructor, and keeps the source text of the known fields
 * for field and text to serve later. Failures to read the JSON are turned into MessageError.
 */
#include "chat/message.hpp"

#include <algorithm>

namespace selvod::chat {

PeerMessage::PeerMessage(std::string_view payload) {
  std::optional<std::vector<std::optional<formats::RawJson>>> found;
  try {
    found = formats::read_json_members(payload, fields);
  } catch (const formats::JsonError& e) {
    throw MessageError(std::string("the message is not JSON: ") + e.what());
  }
  if (!found) throw MessageError("the message is not a JSON object");
  // The reader's results follow the order of the names given, so values_[i] belongs to fields[i];
  // dialog_index is at 2. The type is read afterwards because text looks in values_.
  std::move(found->begin(), found->end(), values_.begin());
  type_ = text("type");
}

// A name outside fields and a field the message lacks give the same error.
const formats::RawJson& PeerMessage::field(std::string_view name) const {
  const auto at = std::find(fields.begin(), fields.end(), name);
  if (at != fields.end())
    if (const auto& value = values_[static_cast<std::size_t>(at - fields.begin())]) return *value;
  throw MessageError("the message has no field \"" + std::string(name) + "\"");
}

std::string PeerMessage::text(std::string_view name) const {
  const formats::RawJson& value = field(name);
  if (value.kind() != formats::RawJson::Kind::text)
    throw MessageError("the field \"" + std::string(name) + "\" is not text");
  return value.text();
}

}  // namespace selvod::chat
