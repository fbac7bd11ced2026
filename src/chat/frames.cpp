#include "chat/message.hpp"

#include "formats/json.hpp"

namespace selvod::chat {

std::string structured_text(formats::Table data) {
  return formats::write_json(formats::Value(std::move(data)));
}

std::string forward_text(std::string_view dialog_index, const formats::Value& msg,
                         const formats::Value& auto_answer) {
  formats::Table forward;
  forward.append("type", "chat");
  forward.append("dialog_index", std::string(dialog_index));
  forward.append("msg", msg);
  forward.append("auto_answer", auto_answer);
  return structured_text(std::move(forward));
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
