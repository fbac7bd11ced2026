// Placeholder until the WebSocket layer lands; replaced whole by it.
#include <stdexcept>

#include "web/detail/websocket_upgrade.hpp"

namespace selvod::web::detail {

boost::asio::awaitable<bool> serve_websocket(
    boost::beast::tcp_stream&, boost::beast::flat_buffer&,
    boost::beast::http::request<boost::beast::http::empty_body>, const WebSocketFactory&,
    std::vector<std::string>) {
  throw std::logic_error("WebSocket routes are not served yet");
  co_return false;
}

}  // namespace selvod::web::detail
