#pragma once
// Internal seam between the HTTP connection loop and the WebSocket layer.
#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>

#include <string>
#include <vector>

#include "web/routes.hpp"

namespace selvod::web::detail {

// Called by the HTTP connection loop for a GET on a WebSocket route (after the
// route matched and its groups decoded). Checks the upgrade and answers a
// refusal (400, 426, 403) itself; otherwise runs the connection to its end.
// `buffer` holds any bytes read past the request head. Returns true when the
// connection may go on carrying HTTP requests (a refused upgrade on a
// keep-alive connection), false when it is done.
boost::asio::awaitable<bool> serve_websocket(
    boost::beast::tcp_stream& stream, boost::beast::flat_buffer& buffer,
    boost::beast::http::request<boost::beast::http::empty_body> request,
    const WebSocketFactory& factory, std::vector<std::string> args);

}  // namespace selvod::web::detail
