#pragma once
// The HTTP server: listens on one address and serves a route table.
#include <boost/asio/any_io_executor.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "web/route_table.hpp"

namespace selvod::web {

class HttpServer {
 public:
  HttpServer(boost::asio::any_io_executor executor, std::shared_ptr<const RouteTable> routes);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // IPv4 only, backlog 128. A port that another socket listens on cannot be bound; one
  // held only by ended connections can. Throws std::runtime_error naming the address and
  // port when they cannot be bound. Port 0 picks a free port.
  void listen(std::uint16_t port, const std::string& address);
  std::uint16_t port() const;

  // How long a connection may wait for its next request head; 3600 s unless
  // changed. Applies to connections accepted afterwards.
  void set_idle_timeout(std::chrono::milliseconds timeout);

 private:
  struct Listener;
  std::shared_ptr<Listener> listener_;
};

}  // namespace selvod::web
