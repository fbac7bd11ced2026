#include "web/websocket_handler.hpp"
#include "formats/text.hpp"

#include <stdexcept>

#include "web/detail/websocket_connection.hpp"

namespace selvod::web {

WebSocketHandler::~WebSocketHandler() = default;

boost::asio::awaitable<void> WebSocketHandler::open(std::vector<std::string>) {
  co_return;
}

boost::asio::awaitable<void> WebSocketHandler::on_message(WebSocketMessage) {
  co_return;
}

namespace {

// The connection to queue `text` on, refused when it is closing or the text is not
// UTF-8 (an unpaired surrogate a peer sent in a JSON escape). A copy: the
// connection must stay alive while the frame waits its turn, even if the read loop
// ends and lets go of it meanwhile.
std::shared_ptr<detail::WebSocketConnection> queue_for(
    const std::shared_ptr<detail::WebSocketConnection>& connection, std::string_view text) {
  if (!connection || connection->is_closing()) throw WebSocketClosed();
  if (!formats::is_valid_utf8(text))
    throw std::invalid_argument("a text frame must be valid UTF-8");
  return connection;
}

}  // namespace

boost::asio::awaitable<void> WebSocketHandler::write_message(std::string text) {
  const auto connection = queue_for(connection_, text);
  co_await connection->send_text(std::move(text));
}

boost::asio::awaitable<void> WebSocketHandler::write_message(
    std::string text, std::chrono::steady_clock::duration limit) {
  const auto connection = queue_for(connection_, text);
  co_await connection->send_text_within(std::move(text), limit);
}

void WebSocketHandler::close(std::uint16_t code, std::string reason) {
  if (connection_) connection_->close(code, std::move(reason));
}

bool WebSocketHandler::is_closing() const {
  return !connection_ || connection_->is_closing();
}

}  // namespace selvod::web
