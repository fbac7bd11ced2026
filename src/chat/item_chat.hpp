#pragma once
// The visitor chat endpoint "/item/(\w+)/chat": starting and resuming dialogs,
// the agent search, and visitors' messages to the bound login point.
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "chat/endpoint.hpp"
#include "formats/json.hpp"
#include "formats/value.hpp"
#include "storefront/item_catalogue.hpp"

namespace selvod::chat {

inline constexpr const char* offline_notice = "当前客服未在线, 请稍后再咨询!";
inline constexpr const char* server_error_notice = "服务端异常, 请刷新页面!";
inline constexpr const char* probe_text = "__test__";
// A probe not taken within this time counts as failed: a login point whose
// connection takes no frames must not hold up the search.
inline constexpr std::chrono::seconds probe_time_limit{5};

// The item's automatic answer for a visitor's keyword, null when there is none.
// An item without answers counts as one with an empty table; a keyword that is an
// array or an object cannot be looked up and throws.
formats::Value auto_answer_for(const storefront::ItemCatalogue& catalogue,
                               const std::string& item_id, const formats::RawJson& keyword);

class item_chat : public Endpoint {
 public:
  using Endpoint::Endpoint;

  boost::asio::awaitable<void> open(std::vector<std::string> args) override;
  boost::asio::awaitable<void> on_message(web::WebSocketMessage message) override;
  void on_close() override;

  // Takes this connection out of dialog_customers when its entry still holds it,
  // and leaves the connection ignoring every later message. Never fails.
  void remove_instance();

  std::optional<std::string> item_id;
  std::optional<std::string> dialog_index;
  bool receive_customer = true;
  bool has_support = false;

 private:
  enum class SearchOutcome { assigned, no_live_agent, assignment_failed };

  boost::asio::awaitable<void> handle(const web::WebSocketMessage& message);
  // Registers this connection in dialog_customers under `index`, remembered for on_close.
  void register_under(const std::string& index);
  boost::asio::awaitable<void> relay(const formats::RawJson& keyword, const formats::RawJson& msg);
  // The visitor's message with the item's answer to `agent`, then its record.
  boost::asio::awaitable<void> forward(LoginPoint& agent, const formats::RawJson& keyword,
                                       const formats::RawJson& msg);
  // With `msg` null the first-connect variant, else the chat variant.
  boost::asio::awaitable<SearchOutcome> search_agent(const formats::RawJson* keyword,
                                                     const formats::RawJson* msg);

  // Every dialog index this connection registered under.
  std::unordered_set<std::string> held_dialogs_;
};

}  // namespace selvod::chat
