#pragma once
// One HTTP connection, from its accept to its close; the listener starts one per socket.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>

#include <chrono>
#include <memory>
#include <string>

#include "web/detail/router.hpp"
#include "web/route_table.hpp"

namespace selvod::web::detail {

using HttpRequest = boost::beast::http::request<boost::beast::http::empty_body>;

// What a connection keeps from one request to the next.
struct HttpConnection {
  explicit HttpConnection(boost::asio::ip::tcp::socket socket) : stream(std::move(socket)) {}
  boost::beast::tcp_stream stream;
  boost::beast::flat_buffer buffer;  // bytes read past the current request head
  std::string scratch;               // serialised response heads
  RouteMatch match;
};

// Reads requests and answers them until the peer leaves, a request asks to close, the
// idle timeout passes or an upgrade takes the socket over.
boost::asio::awaitable<void> run_http_session(boost::asio::ip::tcp::socket socket,
                                              std::shared_ptr<const RouteTable> routes,
                                              std::chrono::milliseconds idle_timeout);

// How the connection goes on after an answer.
enum class AfterAnswer { read_next, close, upgraded };

// Finds the request's route and answers it by the route's kind.
boost::asio::awaitable<AfterAnswer> answer(HttpConnection& connection, const RouteTable& routes,
                                           HttpRequest request);

}  // namespace selvod::web::detail
