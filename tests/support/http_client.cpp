/*
 * A blocking HTTP client for tests, and a server that runs inside the test program. Each client
 * call starts one asynchronous operation and runs the connection's private io_context until it
 * ends, which gives plain calls that still obey a time limit. Bytes read beyond one response stay
 * in the connection's buffer for the next. The server runs its own io_context on a separate
 * thread, so a test can block in the client while it answers.
 */
#include "http_client.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

#include <stdexcept>

namespace selvod::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

// Folds only A to Z, so the result does not depend on the locale.
bool iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// A Host line is added unless the caller passed one in any letter case. Content-Length is added
// for every non-empty body, so callers should not pass their own along with a body.
std::string format_request(std::string_view method, std::string_view target,
                           const HeaderPairs& headers, std::string_view body) {
  std::string out;
  out.append(method).append(" ").append(target).append(" HTTP/1.1\r\n");
  bool has_host = false;
  for (const auto& [name, value] : headers) {
    has_host = has_host || iequal(name, "Host");
    out.append(name).append(": ").append(value).append("\r\n");
  }
  if (!has_host) out.append("Host: 127.0.0.1\r\n");
  if (!body.empty())
    out.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n");
  out.append("\r\n").append(body);
  return out;
}

}  // namespace

// Gives the first match when a field is repeated. A missing field and an empty one both give an
// empty string; has_header tells them apart.
std::string HttpResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (iequal(key, name)) return value;
  return {};
}

bool HttpResponse::has_header(std::string_view name) const {
  for (const auto& entry : headers)
    if (iequal(entry.first, name)) return true;
  return false;
}

// Version 11 stands for HTTP/1.1, where a connection stays open unless the answer says "close".
// Before that it ends unless the answer says "keep-alive".
bool HttpResponse::keep_alive() const {
  const std::string connection = header("Connection");
  if (version < 11) return iequal(connection, "keep-alive");
  return !iequal(connection, "close");
}

// io is declared before stream because the stream is built on it and must be destroyed first.
struct HttpConnection::Impl {
  asio::io_context io;
  beast::tcp_stream stream{io};
  beast::flat_buffer buffer;

  // The stream's time limit applies to operations started after it is set.
  void arm(std::chrono::milliseconds timeout) { stream.expires_after(timeout); }
  // Runs the started operation to its end (or its time limit).
  void run() {
    // An io_context that has run out of work stays stopped, so without the restart a second run
    // would return at once and the new operation would never finish.
    io.restart();
    io.run();
  }
};

HttpConnection::HttpConnection(std::uint16_t port) : impl_(std::make_unique<Impl>()) {
  // The handler writes to this local variable by reference. That holds because run() returns only
  // after the handler has been called.
  beast::error_code error;
  impl_->arm(kClientTimeout);
  impl_->stream.async_connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port),
                              [&](beast::error_code ec) { error = ec; });
  impl_->run();
  if (error)
    throw std::runtime_error("cannot connect to port " + std::to_string(port) + ": " +
                             error.message());
}

// Defined here because Impl is complete only in this file, and unique_ptr needs the full type to
// delete it.
HttpConnection::~HttpConnection() = default;

void HttpConnection::send(std::string_view raw) {
  beast::error_code error;
  impl_->arm(kClientTimeout);
  asio::async_write(impl_->stream, asio::buffer(raw.data(), raw.size()),
                    [&](beast::error_code ec, std::size_t) { error = ec; });
  impl_->run();
  if (error) throw std::runtime_error("cannot send the request: " + error.message());
}

HttpResponse HttpConnection::request(std::string_view method, std::string_view target,
                                     const HeaderPairs& headers, std::string_view body) {
  send(format_request(method, target, headers, body));
  return read_response(method == "HEAD");
}

HttpResponse HttpConnection::read_response(bool head_request, std::chrono::milliseconds timeout) {
  http::response_parser<http::string_body> parser;
  // The limits are raised to 1 MiB of headers and 4 GiB of body, so that a large answer is not
  // refused by the parser's own defaults.
  parser.header_limit(1 << 20);
  parser.body_limit(1ull << 32);
  // An answer to HEAD may state a Content-Length with no body after it; without the skip the read
  // would wait for bytes that never come.
  parser.skip(head_request);
  beast::error_code error;
  impl_->arm(timeout);
  http::async_read(impl_->stream, impl_->buffer, parser,
                   [&](beast::error_code ec, std::size_t) { error = ec; });
  impl_->run();
  if (error) throw std::runtime_error("no complete response: " + error.message());
  const auto& message = parser.get();
  HttpResponse response;
  response.status = static_cast<int>(message.result_int());
  response.reason = std::string(message.reason());
  response.version = message.version();
  for (const auto& field : message)
    response.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  response.body = message.body();
  return response;
}

// Returns true when the connection ends, whether by a normal close or another error, and false
// when the time runs out first. Passing a null received drops the bytes.
bool HttpConnection::wait_closed(std::chrono::milliseconds timeout, std::string* received) {
  // Bytes already buffered count as received.
  if (received)
    received->append(static_cast<const char*>(impl_->buffer.data().data()), impl_->buffer.size());
  impl_->buffer.consume(impl_->buffer.size());
  // One deadline covers all the reads, so a server that keeps sending small pieces does not get
  // the full time again for each.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    char chunk[16384];
    beast::error_code error;
    std::size_t n = 0;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Close to or past the deadline the remainder can be zero or negative; the limit is then 1 ms,
    // so a silent connection ends in a timeout.
    impl_->arm(std::max(left, std::chrono::milliseconds(1)));
    impl_->stream.async_read_some(asio::buffer(chunk), [&](beast::error_code ec, std::size_t got) {
      error = ec;
      n = got;
    });
    impl_->run();
    if (received) received->append(chunk, n);
    if (error == beast::error::timeout) return false;
    if (error) return true;
  }
}

// Opens a new connection for each request. Tests that depend on several requests sharing one use
// HttpConnection directly.
HttpResponse http_request(std::uint16_t port, std::string_view method, std::string_view target,
                          const HeaderPairs& headers, std::string_view body) {
  HttpConnection connection(port);
  return connection.request(method, target, headers, body);
}

HttpResponse http_get(std::uint16_t port, std::string_view target, const HeaderPairs& headers) {
  return http_request(port, "GET", target, headers);
}

// Reads until the server closes, so the raw request must be one after which it does so. If it
// stays open, the exception shows what had arrived.
std::string send_raw(std::uint16_t port, std::string_view raw, std::chrono::milliseconds timeout) {
  HttpConnection connection(port);
  try {
    connection.send(raw);
  } catch (const std::runtime_error&) {
    // The server may end the connection before taking every byte (a head
    // past its limit); what it answered is still there to read.
  }
  std::string received;
  if (!connection.wait_closed(timeout, &received))
    throw std::runtime_error("the server kept the connection open; received: " + received);
  return received;
}

TestServer::TestServer(std::vector<web::Route> routes,
                       std::function<void(web::HttpServer&)> configure)
    : application_(std::make_shared<web::RouteTable>(std::move(routes))),
      server_(std::make_unique<web::HttpServer>(io_.get_executor(), application_)) {
  // Settings are applied before listening, and the port is known only after it, since port 0
  // leaves the choice to the system. The thread starts last, so no request is handled during the
  // set-up.
  if (configure) configure(*server_);
  server_->listen(0, "127.0.0.1");
  port_ = server_->port();
  thread_ = std::thread([this] { io_.run(); });
}

TestServer::~TestServer() {
  // The loop is stopped and its thread joined before the server is destroyed, so no handler can
  // still be running on it.
  io_.stop();
  thread_.join();
  server_.reset();
}

}  // namespace selvod::test
