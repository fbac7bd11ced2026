#pragma once
// The base of the WebSocket endpoint kinds. One object per connection, owned by
// the connection (shared_ptr); registries may hold it weakly and a running task
// strongly, so it may outlive its connection: writes then fail.
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace selvod::web {

namespace detail {
class WebSocketConnection;
}

// A write on a connection that is closed or closing.
struct WebSocketClosed : std::runtime_error {
  WebSocketClosed() : std::runtime_error("the WebSocket connection is closed") {}
};

// A write that the connection did not take within its time limit.
struct WebSocketTimeout : std::runtime_error {
  WebSocketTimeout() : std::runtime_error("the WebSocket connection took no frame in time") {}
};

struct WebSocketMessage {
  std::string data;
  bool binary = false;  // a binary frame: data holds its bytes
};

class WebSocketHandler : public std::enable_shared_from_this<WebSocketHandler> {
 public:
  virtual ~WebSocketHandler();

  // Once after the upgrade, before the first message, with the route's groups.
  virtual boost::asio::awaitable<void> open(std::vector<std::string> args);
  // One call per message; the next frame is read only after it has finished.
  virtual boost::asio::awaitable<void> on_message(WebSocketMessage message);
  // Exactly once, after the connection ended and the running on_message finished.
  virtual void on_close() {}

  // Queues one text frame and completes when the connection has taken it.
  // Throws WebSocketClosed on a closed or closing connection, and
  // std::invalid_argument for a text that is not valid UTF-8.
  boost::asio::awaitable<void> write_message(std::string text);
  // The same, but throws WebSocketTimeout once `limit` has passed without the
  // frame taken. A frame still waiting for its turn is then never sent; one
  // already being written is finished in the background, so the stream stays whole.
  boost::asio::awaitable<void> write_message(std::string text,
                                             std::chrono::steady_clock::duration limit);
  // Sends a close frame (code, reason) through the same queue; not awaited. The
  // peer's close is awaited at most 5 s, then the connection is dropped.
  void close(std::uint16_t code, std::string reason);
  bool is_closing() const;

 private:
  friend class detail::WebSocketConnection;
  std::shared_ptr<detail::WebSocketConnection> connection_;
};

}  // namespace selvod::web
