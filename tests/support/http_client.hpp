#pragma once
// A small synchronous HTTP client for tests (Beast over loopback), and a
// fixture that runs an HttpServer on its own thread.
//
//   selvod::test::TestServer server({web::page_route<Hello>("/hello")});
//   auto response = selvod::test::http_get(server.port(), "/hello");
//   EXPECT_EQ(response.status, 200);
//
// Every call waits at most `timeout` (default 10 s) and then throws
// std::runtime_error, so a test never hangs on a server that stays silent.
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "web/server.hpp"

namespace selvod::test {

using HeaderPairs = std::vector<std::pair<std::string, std::string>>;
inline constexpr std::chrono::milliseconds kClientTimeout{10000};

struct HttpResponse {
  int status = 0;
  std::string reason;
  unsigned version = 11;  // 11 for HTTP/1.1
  HeaderPairs headers;    // in the order received
  std::string body;

  // The first value of a header (names compared case-insensitively), "" when absent.
  std::string header(std::string_view name) const;
  bool has_header(std::string_view name) const;
  // Whether the server asked to keep the connection open.
  bool keep_alive() const;
};

// One request on a new connection to 127.0.0.1:port; the connection is
// closed afterwards. A body, when given, is sent with its Content-Length.
HttpResponse http_request(std::uint16_t port, std::string_view method, std::string_view target,
                          const HeaderPairs& headers = {}, std::string_view body = {});
HttpResponse http_get(std::uint16_t port, std::string_view target, const HeaderPairs& headers = {});

// Sends `raw` bytes on a new connection and returns all bytes received until
// the server closes it (a server that closes before taking all of `raw` is no
// error). Throws when the server keeps it open past `timeout`.
std::string send_raw(std::uint16_t port, std::string_view raw,
                     std::chrono::milliseconds timeout = kClientTimeout);

// One connection kept open across several requests (keep-alive, pipelining).
class HttpConnection {
 public:
  explicit HttpConnection(std::uint16_t port);
  ~HttpConnection();
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  // Writes bytes as they are.
  void send(std::string_view raw);
  // Writes one request (HTTP/1.1, Host set) and reads its response.
  HttpResponse request(std::string_view method, std::string_view target,
                       const HeaderPairs& headers = {}, std::string_view body = {});
  // Reads the next response; `head_request` when it answers a HEAD (no body).
  HttpResponse read_response(bool head_request = false,
                             std::chrono::milliseconds timeout = kClientTimeout);
  // Waits for the server to close the connection (end of stream or reset);
  // false when it is still open after `timeout`. Bytes received meanwhile are
  // appended to `received` when given.
  bool wait_closed(std::chrono::milliseconds timeout = kClientTimeout,
                   std::string* received = nullptr);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Runs an HttpServer for `routes` on 127.0.0.1, port chosen by the system,
// with its io_context on a background thread; stops it on destruction.
class TestServer {
 public:
  explicit TestServer(std::vector<web::Route> routes,
                      std::function<void(web::HttpServer&)> configure = {});
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  std::uint16_t port() const { return port_; }
  boost::asio::io_context& io_context() { return io_; }

  // Runs `f` on the server's thread, where the handlers and the state they share
  // live, and returns its result.
  template <class F>
  auto on_loop(F f) -> decltype(f()) {
    std::packaged_task<decltype(f())()> task(std::move(f));
    auto result = task.get_future();
    boost::asio::post(io_, [&task] { task(); });
    return result.get();
  }

 private:
  boost::asio::io_context io_;
  std::shared_ptr<web::RouteTable> application_;
  std::unique_ptr<web::HttpServer> server_;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

}  // namespace selvod::test
