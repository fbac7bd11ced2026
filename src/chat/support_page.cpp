/*
 * Loads an agent's profile and serves the agent's page with that profile's greeting in it. Each
 * page request reads the profile file again and stores the result in support_infos, where the chat
 * login later looks up the password, so the page has to be opened before a login can succeed.
 */
#include "chat/support_page.hpp"

#include <stdexcept>

#include "formats/display_text.hpp"
#include "formats/text.hpp"
#include "formats/toml.hpp"
#include "platform/utf8_path.hpp"
#include "storefront/text_file.hpp"

namespace selvod::chat {

formats::Table get_support_info(SharedState& state, const std::string& id) {
  const auto path = state.store.support_dir / platform::path_from_utf8(id) / "info.toml.txt";
  const std::string text = storefront::read_text_file(path);
  formats::Table record;
  try {
    record = formats::read_toml(text);
  } catch (const formats::TomlError& e) {
    throw std::runtime_error(platform::path_to_utf8(path) + ": " + e.what());
  }
  record.set("id", id);
  record.set("开场白", greeting_from(record.find("开场白")));
  record.set("客服密码", parse_password(record.find("客服密码"), state.store.token));
  // Stored last, so a step that throws leaves the earlier profile in place.
  state.support_infos[id] = record;
  return record;
}

boost::asio::awaitable<void> support::get(std::vector<std::string> args) {
  const formats::Table record = get_support_info(*state_, args.at(0));
  // A copy, so the shared template keeps its placeholder for the next request.
  std::string page = state_->store.support_html;
  const std::string_view placeholder = default_greeting;
  if (const auto at = page.find(placeholder); at != std::string::npos)
    page.replace(at, placeholder.size(), *record.find("开场白")->get_if<std::string>());
  co_await finish(page);
}

}  // namespace selvod::chat
