#pragma once
// The application (route table and settings) and the HTTP server that serves it.
#include <boost/asio/any_io_executor.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "web/routes.hpp"

namespace selvod::web {

class Application {
 public:
  Application(std::vector<Route> handlers, bool debug = false);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  struct Impl;
  Impl& impl() const { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

class HttpServer {
 public:
  HttpServer(boost::asio::any_io_executor executor, std::shared_ptr<Application> application);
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
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace selvod::web
