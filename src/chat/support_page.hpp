#pragma once
// Agent profiles (store/客服列表/<id>/info.toml.txt) and the agent page.
#include <boost/asio/awaitable.hpp>

#include <memory>
#include <string>
#include <vector>

#include "chat/shared_state.hpp"
#include "formats/value.hpp"
#include "storefront/request_bases.hpp"

namespace selvod::chat {

// The greeting the agent page shows when the profile gives none.
inline constexpr const char* default_greeting = "您好！很高兴为您服务！";

// The value of "开场白" as the page shows it; `value` is null when the key is missing.
std::string greeting_from(const formats::Value* value);
// The value of "客服密码" as logins compare it: a stripped non-empty text, else the
// server key `token`, which no client ever learns.
std::string parse_password(const formats::Value* pwd, const std::string& token);

// Reads and normalises the profile of agent `id` and stores it in the state's
// support_infos. Throws (naming the file) when it cannot be read or parsed; the
// table is then untouched.
formats::Table get_support_info(SharedState& state, const std::string& id);

// The agent page "/support/(\w+)".
class support : public storefront::Html_Request {
 public:
  explicit support(std::shared_ptr<SharedState> state) : state_(std::move(state)) {}
  boost::asio::awaitable<void> get(std::vector<std::string> args) override;

 private:
  std::shared_ptr<SharedState> state_;
};

}  // namespace selvod::chat
