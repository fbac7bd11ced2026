#pragma once
// The agent chat endpoint "/support/(\w+)/qa": logins, taking a login back with
// the agent token, and agents' messages to visitors.
#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "chat/endpoint.hpp"

namespace selvod::chat {

// Its agent id `support_id` and the stamp `connect_time` are the login point's.
class support_qa : public LoginPoint {
 public:
  using LoginPoint::LoginPoint;

  boost::asio::awaitable<void> open(std::vector<std::string> args) override;
  boost::asio::awaitable<void> on_message(web::WebSocketMessage message) override;
  void on_close() override;

  // Takes this connection out of supports when its entry still holds it.
  void remove_instance();

  std::optional<std::string> support_index;
  bool verified = false;

 private:
  boost::asio::awaitable<void> handle(const web::WebSocketMessage& message);
  // Registers this connection in supports under `index`, remembered for on_close.
  void register_under(const std::string& index);

  // Every index this connection registered under.
  std::unordered_set<std::string> held_indexes_;
};

}  // namespace selvod::chat
