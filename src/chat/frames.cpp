/*
 * Turns chat data into text: JSON for outgoing frames, and a plain form of a visitor's or agent's
 * message for the daily log. The order of the writer calls fixes the member order of a forwarded
 * message.
 */
#include "chat/message.hpp"

#include "formats/json.hpp"

namespace selvod::chat {

std::string structured_text(formats::Table data) {
  return formats::write_json(formats::Value(std::move(data)));
}

std::string forward_text(std::string_view dialog_index, const formats::RawJson& msg,
                         const formats::Value& auto_answer) {
  return formats::JsonObjectWriter()
      .member("type", "chat")
      .member("dialog_index", dialog_index)
      .member("msg", msg)
      .member("auto_answer", auto_answer)
      .text();
}

std::string record_text(const formats::RawJson& msg) {
  using Kind = formats::RawJson::Kind;
  switch (msg.kind()) {
    case Kind::text:
      return msg.text();
    case Kind::boolean:
      // JSON true is recorded as True, while the text "true" has kind text and is recorded as
      // true, without quotes.
      return msg.source() == "true" ? "True" : "False";
    case Kind::null:
      return "None";
    default:
      return formats::write_json(msg);
  }
}

}  // namespace selvod::chat
