/*
 * Normalises two profile settings by stripping white space and falling back when nothing is left:
 * the greeting to the default, the password to the token.
 */
#include "chat/support_page.hpp"
#include "formats/display_text.hpp"
#include "formats/text.hpp"

namespace selvod::chat {

std::string greeting_from(const formats::Value* value) {
  std::string text;
  if (value) {
    if (auto* s = value->get_if<std::string>())
      text = *s;
    else
      text = formats::display_text(*value);
  }
  std::string stripped(formats::strip_white_space(text));
  return stripped.empty() ? std::string(default_greeting) : stripped;
}

std::string parse_password(const formats::Value* pwd, const std::string& token) {
  // Unlike the greeting, a value that is not text is not converted; a number gives the token, just
  // as "  " does.
  if (pwd) {
    if (auto* s = pwd->get_if<std::string>()) {
      std::string stripped(formats::strip_white_space(*s));
      if (!stripped.empty()) return stripped;
    }
  }
  return token;
}

}  // namespace selvod::chat
