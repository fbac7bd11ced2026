#pragma once
// Agent profiles (store/客服列表/<id>/info.toml.txt) and the agent page.
#include <boost/asio/awaitable.hpp>

#include <string>
#include <vector>

#include "formats/value.hpp"
#include "storefront/request_bases.hpp"

namespace selvod::chat {

// The greeting the agent page shows when the profile gives none.
inline constexpr const char* default_greeting = "您好！很高兴为您服务！";

// The value of "开场白" as the page shows it; `value` is null when the key is missing.
std::string greeting_from(const formats::Value* value);
// The value of "客服密码" as logins compare it: a stripped non-empty text, else the
// server key, which no client ever learns.
std::string parse_password(const formats::Value* pwd);

// Reads and normalises the profile of agent `id` and stores it in support_infos.
// Throws (naming the file) when it cannot be read or parsed; the table is then untouched.
formats::Table get_support_info(const std::string& id);

// The agent page "/support/(\w+)".
class support : public storefront::Html_Request {
 public:
  boost::asio::awaitable<void> get(std::vector<std::string> args) override;
};

}  // namespace selvod::chat
