#pragma once
// The agent chat endpoint "/support/(\w+)/qa": logins, taking a login back with
// the agent token, agents' messages to visitors, and the chat's records.
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "formats/json.hpp"
#include "formats/value.hpp"
#include "web/websocket_handler.hpp"

namespace selvod::chat {

class support_qa : public web::WebSocketHandler {
 public:
  // The login-point counter, shared by all agent connections of the process.
  static std::uint64_t used_support_index;

  boost::asio::awaitable<void> open(std::vector<std::string> args) override;
  boost::asio::awaitable<void> on_message(web::WebSocketMessage message) override;
  void on_close() override;

  // Takes this connection out of supports when its entry still holds it.
  void remove_instance();
  // Sends `data` as one structured message; throws when the connection is closed.
  boost::asio::awaitable<void> write_json(formats::Table data);

  // One record each in the daily log; a failure of the log propagates.
  void write_log_login();
  void write_log_new_dialog(const std::string& dialog_index, const std::string& item_id);
  void write_log_receive(const std::string& dialog_index, const formats::RawJson& msg);
  void write_log_send(const std::string& dialog_index, const formats::RawJson& msg);

  std::string support_id;
  std::string connect_time;
  std::optional<std::string> support_index;
  bool verified = false;

 private:
  boost::asio::awaitable<void> handle(const web::WebSocketMessage& message);
  // Registers this connection in supports under `index`, remembered for on_close.
  void register_under(const std::string& index);
  std::string visitor_id(const std::string& dialog_index) const;

  // Every index this connection registered under.
  std::unordered_set<std::string> held_indexes_;
};

}  // namespace selvod::chat
