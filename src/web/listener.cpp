// The listener: binds the address by hand, then accepts connections and starts an
// HTTP session for each.
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <stdexcept>

#include "platform/descriptors.hpp"
#include "platform/sockets.hpp"
#include "web/detail/http_session.hpp"
#include "web/server.hpp"

namespace selvod::web {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

struct HttpServer::Listener : std::enable_shared_from_this<HttpServer::Listener> {
  Listener(asio::any_io_executor executor, std::shared_ptr<const RouteTable> table)
      : acceptor(executor), routes(std::move(table)) {}

  // Opened, bound and put to listen step by step, so that the system's own reuse rule
  // is set before the bind and each failure names the address.
  boost::system::error_code open_and_bind(const tcp::endpoint& endpoint) {
    boost::system::error_code error;
    acceptor.open(endpoint.protocol(), error);
    if (error) return error;
    platform::keep_from_children(static_cast<std::uintptr_t>(acceptor.native_handle()));
    if (const std::error_code reuse = platform::reuse_port_of_ended_runs(
            static_cast<std::uintptr_t>(acceptor.native_handle())))
      return {reuse.value(), boost::system::system_category()};
    acceptor.bind(endpoint, error);
    if (!error) acceptor.listen(128, error);
    return error;
  }

  asio::awaitable<void> accept_loop() {
    auto self = shared_from_this();  // the loop outlives the server object's own end
    for (;;) {
      auto [error, socket] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
      if (!acceptor.is_open() || error == asio::error::operation_aborted) co_return;
      if (error) {
        co_await pause();
        continue;
      }
      start_session(std::move(socket));
    }
  }

  // Out of descriptors and the like: pause rather than spin.
  asio::awaitable<void> pause() {
    asio::steady_timer pause(acceptor.get_executor(), std::chrono::milliseconds(50));
    co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
  }

  // Each connection is a task of its own; it keeps the route table alive.
  void start_session(tcp::socket socket) {
    platform::keep_from_children(static_cast<std::uintptr_t>(socket.native_handle()));
    boost::system::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    asio::co_spawn(acceptor.get_executor(),
                   detail::run_http_session(std::move(socket), routes, idle_timeout),
                   asio::detached);
  }

  tcp::acceptor acceptor;
  std::shared_ptr<const RouteTable> routes;
  std::chrono::milliseconds idle_timeout = std::chrono::seconds(3600);
};

HttpServer::HttpServer(asio::any_io_executor executor, std::shared_ptr<const RouteTable> routes)
    : listener_(std::make_shared<Listener>(std::move(executor), std::move(routes))) {}

HttpServer::~HttpServer() {
  boost::system::error_code ignored;
  listener_->acceptor.close(ignored);
}

void HttpServer::listen(std::uint16_t port, const std::string& address) {
  const std::string where = address + ":" + std::to_string(port);
  boost::system::error_code error;
  const asio::ip::address_v4 ip = asio::ip::make_address_v4(address, error);
  if (error) throw std::runtime_error("cannot listen on " + where + ": not an IPv4 address");
  error = listener_->open_and_bind(tcp::endpoint(ip, port));
  if (error) {
    boost::system::error_code ignored;
    listener_->acceptor.close(ignored);
    throw std::runtime_error("cannot listen on " + where + ": " + error.message());
  }
  asio::co_spawn(listener_->acceptor.get_executor(), listener_->accept_loop(), asio::detached);
}

std::uint16_t HttpServer::port() const {
  boost::system::error_code error;
  const tcp::endpoint endpoint = listener_->acceptor.local_endpoint(error);
  return error ? 0 : endpoint.port();
}

void HttpServer::set_idle_timeout(std::chrono::milliseconds timeout) {
  listener_->idle_timeout = timeout;
}

}  // namespace selvod::web
