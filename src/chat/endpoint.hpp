#pragma once
// What the two chat endpoints share: the chat's state and structured messages.
#include <boost/asio/awaitable.hpp>

#include <memory>
#include <string>

#include "formats/value.hpp"
#include "web/websocket_handler.hpp"

namespace selvod::chat {

class SharedState;

// The base of both endpoint kinds; one object per connection, each holding the
// shared state it was made with.
class Endpoint : public web::WebSocketHandler {
 public:
  explicit Endpoint(std::shared_ptr<SharedState> state) : state_(std::move(state)) {}

  // Sends `data` as one structured message; throws when the connection is closed.
  boost::asio::awaitable<void> write_json(formats::Table data);

 protected:
  SharedState& state() const { return *state_; }

 private:
  std::shared_ptr<SharedState> state_;
};

// An agent connection as the visitor side and the records reach it: its frames
// and the names of its login point.
class LoginPoint : public Endpoint {
 public:
  using Endpoint::Endpoint;

  std::string support_id;
  std::string connect_time;
};

}  // namespace selvod::chat
