/*
 * Turns chat values into text, either a whole table as one JSON frame or a single value as plain
 * words.
 */
#include "chat/message.hpp"

#include "formats/json.hpp"

namespace selvod::chat {

std::string structured_text(formats::Table data) {
  return formats::write_json(formats::Value(std::move(data)));
}

// Strings lose their quotes, so "5" and 5 both give 5.
std::string record_text(const formats::Value& msg) {
  if (auto* s = msg.get_if<std::string>()) return *s;
  if (auto* i = msg.get_if<std::int64_t>()) return std::to_string(*i);
  if (auto* b = msg.get_if<formats::BigInt>()) return b->decimal;
  if (auto* b = msg.get_if<bool>()) return *b ? "True" : "False";
  if (msg.is<formats::Null>()) return "None";
  return formats::write_json(msg);
}

}  // namespace selvod::chat
