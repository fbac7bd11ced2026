#include "web/websocket_handler.hpp"
#include "formats/text.hpp"

#include <stdexcept>

#include "web/detail/http_text.hpp"
#include "web/detail/websocket_connection.hpp"

namespace selvod::web {

WebSocketHandler::~WebSocketHandler() = default;

boost::asio::awaitable<void> WebSocketHandler::open(std::vector<std::string>) {
  co_return;
}

boost::asio::awaitable<void> WebSocketHandler::on_message(WebSocketMessage) {
  co_return;
}

boost::asio::awaitable<void> WebSocketHandler::write_message(std::string text) {
  // A copy: the connection must stay alive while this frame waits its turn,
  // even if the read loop ends and lets go of it meanwhile.
  auto connection = connection_;
  if (!connection || connection->is_closing()) throw WebSocketClosed();
  // A text frame is UTF-8; a text that is not (an unpaired surrogate a peer sent
  // in a JSON escape) is refused before it is queued.
  if (!formats::is_valid_utf8(text))
    throw std::invalid_argument("a text frame must be valid UTF-8");
  co_await connection->send_text(std::move(text));
}

boost::asio::awaitable<void> WebSocketHandler::write_message(
    std::string text, std::chrono::steady_clock::duration limit) {
  auto connection = connection_;
  if (!connection || connection->is_closing()) throw WebSocketClosed();
  co_await connection->send_text_within(std::move(text), limit);
}

void WebSocketHandler::close(std::uint16_t code, std::string reason) {
  if (connection_) connection_->close(code, std::move(reason));
}

bool WebSocketHandler::is_closing() const {
  return !connection_ || connection_->is_closing();
}

}  // namespace selvod::web
