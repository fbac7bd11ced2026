#pragma once
// The seam between the HTTP connection and the WebSocket layer.
#include <boost/asio/awaitable.hpp>

#include <string>
#include <vector>

#include "web/detail/http_session.hpp"
#include "web/routes.hpp"

namespace selvod::web::detail {

// For a request on a WebSocket route (its groups decoded). Checks the upgrade and
// answers a refusal (405, 400, 426, 403, or 500 when the factory fails) itself, on a
// connection that may then carry more HTTP requests. Otherwise takes the socket, with
// any bytes read past the request head, and starts the WebSocket session as a task of
// its own: the HTTP connection ends, and nothing of it stays with the idle session.
boost::asio::awaitable<AfterAnswer> serve_websocket(HttpConnection& connection, HttpRequest request,
                                                    const WebSocketFactory& factory,
                                                    std::vector<std::string> args);

}  // namespace selvod::web::detail
