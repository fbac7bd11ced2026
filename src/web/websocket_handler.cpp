// Placeholder until the WebSocket layer lands; replaced whole by it.
#include "web/websocket_handler.hpp"

namespace selvod::web {

WebSocketHandler::~WebSocketHandler() = default;
boost::asio::awaitable<void> WebSocketHandler::open(std::vector<std::string>) { co_return; }
boost::asio::awaitable<void> WebSocketHandler::on_message(WebSocketMessage) { co_return; }
boost::asio::awaitable<void> WebSocketHandler::write_message(std::string) {
  throw WebSocketClosed();
  co_return;
}
void WebSocketHandler::close(std::uint16_t, std::string) {}
bool WebSocketHandler::is_closing() const { return true; }

}  // namespace selvod::web
