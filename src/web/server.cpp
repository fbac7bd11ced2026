/*
 * Accepts TCP connections and answers the HTTP requests on each in turn, choosing a route by
 * matching the raw path against patterns compiled at start. HttpServer::listen() starts the accept
 * loop, which gives every accepted socket its own run_connection() coroutine. That one reads a
 * head, discards any body and hands the request to serve_request(), where the first matching route
 * leads to a WebSocket handler, serve_page() or a static root. The flag that comes back says
 * whether to read another request or close. Connections share the Application, while buffer,
 * scratch string and match groups belong to one connection.
 */
#include "web/server.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/regex.hpp>

#include <cstring>
#include <optional>
#include <stdexcept>

#include "platform/descriptors.hpp"
#include "web/detail/exchange.hpp"
#include "web/detail/http_text.hpp"
#include "web/detail/static_files.hpp"
#include "web/detail/websocket_upgrade.hpp"

namespace selvod::web {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr std::size_t kHeadLimit = 65536;
// 16,777,216 bytes. A body past this ends the connection without an answer, whether its length was
// announced or it grew too long while being read.
constexpr std::uint64_t kBodyLimit = 16 * 1024 * 1024;

// A request body is read and thrown away: no route takes one.
struct DiscardBody {
  struct value_type {};
  struct reader {
    template <bool isRequest, class Fields>
    reader(http::header<isRequest, Fields>&, value_type&) {}
    void init(const boost::optional<std::uint64_t>&, beast::error_code& ec) { ec = {}; }
    template <class ConstBufferSequence>
    std::size_t put(const ConstBufferSequence& buffers, beast::error_code& ec) {
      ec = {};
      // Reporting the whole size as consumed lets the parser move on, although the bytes are
      // stored nowhere.
      return asio::buffer_size(buffers);
    }
    void finish(beast::error_code& ec) { ec = {}; }
  };
};

// `route` points into the `routes` vector of the same Application::Impl. `files` is null unless
// the target is a StaticFiles.
struct CompiledRoute {
  boost::regex pattern;
  const Route* route;
  std::unique_ptr<detail::StaticRoot> files;
};

}  // namespace

struct Application::Impl {
  // Must not grow or be reordered once `compiled` is filled, because its entries hold the
  // addresses of these elements.
  std::vector<Route> routes;
  std::vector<CompiledRoute> compiled;
  bool debug = false;
};

Application::Application(std::vector<Route> handlers, bool debug)
    : impl_(std::make_unique<Impl>()) {
  // Moved into its final place before the loop below takes the address of each route.
  impl_->routes = std::move(handlers);
  impl_->debug = debug;
  impl_->compiled.reserve(impl_->routes.size());
  for (const Route& route : impl_->routes) {
    CompiledRoute compiled;
    // The classic locale keeps \w to ASCII letters, digits and underscore.
    compiled.pattern.imbue(std::locale::classic());
    try {
      // The locale has to be set before this call: imbuing afterwards would throw the compiled
      // pattern away.
      compiled.pattern.assign(route.pattern, boost::regex::perl);
    } catch (const std::exception& error) {
      throw std::runtime_error("invalid route pattern \"" + route.pattern + "\": " + error.what());
    }
    compiled.route = &route;
    if (const auto* files = std::get_if<StaticFiles>(&route.target))
      compiled.files = std::make_unique<detail::StaticRoot>(files->root);
    impl_->compiled.push_back(std::move(compiled));
  }
}

Application::~Application() = default;

namespace {

// What lasts from one request to the next on a connection. `buffer` may already hold the start of
// the following request when one is served, and the groups in `match` point into the target of the
// current request, so they are of use only while that request exists.
struct Connection {
  Connection(tcp::socket socket, std::shared_ptr<Application> app)
      : stream(std::move(socket)), application(std::move(app)) {}
  beast::tcp_stream stream;
  beast::flat_buffer buffer;
  std::string scratch;
  std::shared_ptr<Application> application;
  boost::cmatch match;
};

// The end of the request head in `data`: the first empty line (a bare LF is
// accepted here so the parser can refuse it). 0 while not found.
std::size_t find_head_end(const char* data, std::size_t size, std::size_t& scanned) {
  // `scanned` lets a later call resume where this one stopped. With "A\r\n\r" the LF at index 2
  // might begin the empty line, so `scanned` stays 2 and the result is 0; once the last "\n"
  // arrives, the scan restarts at 2 and returns 5, the size including the empty line.
  for (std::size_t i = scanned; i < size; ++i) {
    if (data[i] != '\n') continue;
    if (i + 1 < size && data[i + 1] == '\n') return i + 2;
    if (i + 2 < size && data[i + 1] == '\r' && data[i + 2] == '\n') return i + 3;
    if (i + 2 >= size) {
      scanned = i;  // the line end may complete with the next read
      return 0;
    }
  }
  scanned = size;
  return 0;
}

// A transfer coding list that does not end in chunked leaves the body's length unknown:
// reading on would take the body for the next request.
template <class Parser>
bool unframed_body(const Parser& parser) {
  return parser.get().count(http::field::transfer_encoding) != 0 && !parser.chunked();
}

// Half-closes and drains what the peer still sends, so that the answer
// already written is not lost to a reset.
asio::awaitable<void> close_gracefully(beast::tcp_stream& stream) {
  beast::error_code ec;
  stream.socket().shutdown(tcp::socket::shutdown_send, ec);
  // One deadline for the whole drain: the reads do not renew it, so a peer that keeps sending is
  // cut off after two seconds.
  stream.expires_after(std::chrono::seconds(2));
  char sink[4096];
  for (;;) {
    auto [error, n] =
        co_await stream.async_read_some(asio::buffer(sink), asio::as_tuple(asio::use_awaitable));
    if (error) break;
  }
  stream.socket().close(ec);
}

// Turns the captured groups into handler arguments, leaving out group 0. A group that took no part
// becomes an empty string, so positions stay fixed. On false, `args` holds just the groups before
// the invalid one. `match` must come from a successful match, as size() - 1 would wrap round on an
// empty one.
bool decode_groups(const boost::cmatch& match, std::vector<std::string>& args) {
  args.reserve(match.size() - 1);
  for (std::size_t i = 1; i < match.size(); ++i) {
    std::string decoded =
        match[i].matched
            ? detail::percent_decode({match[i].first, static_cast<std::size_t>(match[i].length())})
            : std::string();
    if (!detail::is_valid_utf8(decoded)) return false;
    args.push_back(std::move(decoded));
  }
  return true;
}

// Makes a handler for this one request, runs its get() and sees that an answer goes out. A factory
// that throws or returns null gives a 500.
asio::awaitable<void> serve_page(detail::Exchange& exchange, const RequestFactory& factory,
                                 const boost::cmatch& match) {
  std::unique_ptr<RequestHandler> handler;
  // Set in the catch blocks and acted on after them, because co_await is not allowed inside a
  // catch handler.
  int error_status = 0;
  try {
    handler = factory();
  } catch (...) {
    error_status = 500;
  }
  if (!handler) {
    co_await exchange.send_error(500);
    co_return;
  }
  // Attached before get() runs, since a handler's operations throw while it has no response.
  detail::Exchange::attach(*handler, &exchange);
  try {
    exchange.reset();
    std::vector<std::string> args;
    if (!decode_groups(match, args)) throw HttpError(400);
    // Comes after the decoding, so a request that fails both checks gets 400 and not 405.
    if (!exchange.get_request()) throw HttpError(405);
    co_await handler->get(std::move(args));
    // A handler may just write and return; what it has collected is sent here. One that awaited
    // finish() has nothing left to send.
    if (!exchange.finished()) co_await exchange.send();
  } catch (const HttpError& error) {
    error_status = error.status();
  } catch (...) {
    error_status = 500;
  }
  // An error raised after the answer went out, or on a broken connection, is dropped, since a
  // second answer would be read as the reply to another request.
  if (error_status != 0 && !exchange.finished() && !exchange.broken()) {
    try {
      co_await exchange.send_error(error_status);
    } catch (...) {
      exchange.mark_broken();
    }
  }
  detail::Exchange::attach(*handler, nullptr);
}

// Serves one request; false when the connection is to be closed.
asio::awaitable<bool> serve_request(Connection& connection,
                                    http::request<http::empty_body> request) {
  // The views and the groups taken from them point into `request`, which must stay in place while
  // they are used. "/a?x=1" splits into path "/a" and query "x=1"; without a question mark the
  // path is the whole target.
  const std::string_view target = request.target();
  const std::size_t question = target.find('?');
  const std::string_view path = target.substr(0, question);
  const std::string_view query =
      question == std::string_view::npos ? std::string_view{} : target.substr(question + 1);

  const Application::Impl& app = connection.application->impl();
  const CompiledRoute* found = nullptr;
  for (const CompiledRoute& route : app.compiled) {
    bool matched = false;
    try {
      matched = boost::regex_match(path.data(), path.data() + path.size(), connection.match,
                                   route.pattern);
    } catch (const std::exception&) {
      matched = false;  // too complex for the engine's bounds: no match
    }
    if (matched) {
      found = &route;
      // Stopping at the first match keeps its groups in connection.match, where a further attempt
      // would overwrite them.
      break;
    }
  }

  if (found) {
    if (const auto* factory = std::get_if<WebSocketFactory>(&found->route->target)) {
      std::vector<std::string> args;
      // The groups are copied into `args` before the request is moved away below, as they point
      // into its target.
      if (decode_groups(connection.match, args)) {
        try {
          co_return co_await detail::serve_websocket(connection.stream, connection.buffer,
                                                     std::move(request), *factory, std::move(args));
        } catch (...) {
          // After a failure in the WebSocket code the state of the stream is unknown, so no HTTP
          // answer is tried and the connection closes.
          co_return false;
        }
      }
      // Not valid UTF-8: refused before any upgrade.
    }
  }

  const bool keep_alive = request.keep_alive();
  detail::Exchange exchange(connection.stream, connection.scratch, request,
                            request.method() == http::verb::get,
                            request.method() == http::verb::head, keep_alive, request.version());
  try {
    if (!found) {
      co_await exchange.send_error(404);
    } else if (const auto* factory = std::get_if<RequestFactory>(&found->route->target)) {
      co_await serve_page(exchange, *factory, connection.match);
    } else if (found->files) {
      std::vector<std::string> args;
      if (!decode_groups(connection.match, args)) {
        co_await exchange.send_error(400);
      } else {
        // Carries the failure out of the catch block, where co_await could not be used to send the
        // 500.
        bool failed = false;
        try {
          // A pattern without a group asks for the empty path, which stands for the root folder
          // itself.
          co_await found->files->serve(exchange, args.empty() ? std::string_view{} : args[0],
                                       query);
        } catch (...) {
          failed = true;
        }
        // A failure before the head, such as a read error while hashing, can still be answered.
        // Once part of an answer is out, closing the connection is the only signal left.
        if (failed && !exchange.finished() && !exchange.broken())
          co_await exchange.send_error(500);
        else if (failed)
          exchange.mark_broken();
      }
    } else {
      // Reached by a WebSocket route whose groups did not decode to valid UTF-8.
      co_await exchange.send_error(400);
    }
  } catch (...) {
    exchange.mark_broken();
  }
  co_return exchange.keep_alive();
}

// Runs one connection to its end: read a head, parse it, discard the body, serve, repeat. Bytes
// read beyond the current request stay in `buffer` and are looked at first on the next round, so
// requests sent back to back are answered in order.
asio::awaitable<void> run_connection(tcp::socket socket, std::shared_ptr<Application> application,
                                     std::chrono::milliseconds idle_timeout) {
  Connection connection(std::move(socket), std::move(application));
  beast::tcp_stream& stream = connection.stream;
  beast::flat_buffer& buffer = connection.buffer;
  for (;;) {
    // The request head: at most kHeadLimit bytes up to and including its empty line.
    stream.expires_after(idle_timeout);
    std::size_t scanned = 0;
    std::size_t head_size = 0;
    for (;;) {
      // Empty lines before a request line are skipped (a stray CRLF after a body).
      std::size_t blank = 0;
      const char* start = static_cast<const char*>(buffer.data().data());
      while (blank < buffer.size() && (start[blank] == '\r' || start[blank] == '\n')) ++blank;
      if (blank > 0) {
        buffer.consume(blank);
        // `scanned` counts from the front of the buffer, which consume() has just moved.
        scanned = 0;
      }
      // Fetched again on every pass, because prepare() may move the buffer's memory.
      const char* data = static_cast<const char*>(buffer.data().data());
      head_size = find_head_end(data, buffer.size(), scanned);
      // Over the limit with no end found, head_size is still 0 and the check after the loop drops
      // the connection.
      if (head_size != 0 || buffer.size() > kHeadLimit) break;
      auto [error, n] = co_await stream.async_read_some(buffer.prepare(16384),
                                                        asio::as_tuple(asio::use_awaitable));
      if (error) co_return;
      buffer.commit(n);
    }
    if (head_size == 0 || head_size > kHeadLimit) co_return;  // dropped, no answer

    http::request_parser<DiscardBody> parser;
    // One above the limit enforced just before, so that a head which passed there is not refused
    // by the parser's own bound.
    parser.header_limit(static_cast<std::uint32_t>(kHeadLimit + 1));
    parser.body_limit(kBodyLimit);
    // Makes the parser stop at the end of the head, so that `used` can be compared with head_size.
    parser.eager(false);
    beast::error_code error;
    const std::size_t used = parser.put(asio::buffer(buffer.data().data(), head_size), error);
    if (error == http::error::body_limit) co_return;  // announced a body past the bound
    // If `used` differs from head_size, the parser and find_head_end() disagree on where the head
    // ends, and the body or the next request would be read from the wrong place.
    if (error || !parser.is_header_done() || used != head_size || unframed_body(parser)) {
      // A malformed head gets the bare refusal, nothing else.
      static constexpr char kBadRequest[] = "HTTP/1.1 400 Bad Request\r\n\r\n";
      // Replaces the idle timeout, so a peer that does not read cannot hold up the refusal for
      // long.
      stream.expires_after(std::chrono::seconds(10));
      auto [write_error, written] =
          co_await asio::async_write(stream, asio::buffer(kBadRequest, sizeof kBadRequest - 1),
                                     asio::as_tuple(asio::use_awaitable));
      if (!write_error) co_await close_gracefully(stream);
      co_return;
    }
    buffer.consume(head_size);
    if (!parser.is_done()) {
      // The deadline set before the head still runs, so head and body together must arrive within
      // idle_timeout.
      auto [read_error, n] =
          co_await http::async_read(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
      if (read_error) co_return;  // past the body bound, or the peer went away
    }
    // Switched off while the request is served, since a handler may take longer than the idle
    // timeout; the next round sets it again.
    stream.expires_never();

    auto message = parser.release();
    // Keeps the start line and fields and drops the parser's body type, of which serve_request()
    // needs nothing.
    http::request<http::empty_body> request(std::move(message.base()));
    const bool keep_alive = co_await serve_request(connection, std::move(request));
    if (!keep_alive) {
      if (stream.socket().is_open()) co_await close_gracefully(stream);
      co_return;
    }
  }
}

}  // namespace

// Owned by shared pointer so that the accept loop can outlive the HttpServer for the moment it
// needs to see its acceptor closed.
struct HttpServer::Impl : std::enable_shared_from_this<HttpServer::Impl> {
  Impl(asio::any_io_executor executor, std::shared_ptr<Application> app)
      : acceptor(executor), application(std::move(app)) {}

  asio::awaitable<void> accept_loop() {
    // Lives in the coroutine frame and keeps the acceptor valid across each await, even after the
    // server object is gone.
    auto self = shared_from_this();
    for (;;) {
      auto [error, socket] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
      // is_open() is tested besides the error because an accept may have succeeded just before the
      // acceptor was closed; that socket is dropped.
      if (!acceptor.is_open() || error == asio::error::operation_aborted) co_return;
      if (error) {
        // Out of descriptors and the like: pause rather than spin.
        asio::steady_timer pause(acceptor.get_executor(), std::chrono::milliseconds(50));
        co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
        continue;
      }
      platform::keep_from_children(static_cast<std::uintptr_t>(socket.native_handle()));
      beast::error_code ignored;
      // Small writes go out without delay; if the option cannot be set the connection still works,
      // so the error is ignored.
      socket.set_option(tcp::no_delay(true), ignored);
      // The connection gets its own share of the application and a copy of the timeout, so it
      // depends neither on this object nor on later timeout changes.
      asio::co_spawn(acceptor.get_executor(),
                     run_connection(std::move(socket), application, idle_timeout), asio::detached);
    }
  }

  tcp::acceptor acceptor;
  std::shared_ptr<Application> application;
  std::chrono::milliseconds idle_timeout = std::chrono::seconds(3600);
};

HttpServer::HttpServer(asio::any_io_executor executor, std::shared_ptr<Application> application)
    : impl_(std::make_shared<Impl>(std::move(executor), std::move(application))) {}

// Closing cancels the pending accept, which ends the accept loop. Connections already accepted
// carry on by themselves.
HttpServer::~HttpServer() {
  beast::error_code ignored;
  impl_->acceptor.close(ignored);
}

void HttpServer::listen(std::uint16_t port, const std::string& address) {
  const std::string where = address + ":" + std::to_string(port);
  beast::error_code error;
  // Takes dotted addresses alone: a host name such as "localhost" or an IPv6 address fails here.
  const asio::ip::address_v4 ip = asio::ip::make_address_v4(address, error);
  if (error) throw std::runtime_error("cannot listen on " + where + ": not an IPv4 address");
  tcp::acceptor& acceptor = impl_->acceptor;
  // Opened, bound and put to listen by hand, with the reuse rule of each system: a port
  // that another socket listens on must fail, one held only by connections of an ended
  // run (TIME-WAIT) must not.
  acceptor.open(tcp::v4(), error);
  if (!error) platform::keep_from_children(static_cast<std::uintptr_t>(acceptor.native_handle()));
#ifdef _WIN32
  // SO_REUSEADDR would let this socket take a port that another program listens on.
  using exclusive_address = asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>;
  if (!error) acceptor.set_option(exclusive_address(true), error);
#else
  if (!error) acceptor.set_option(tcp::acceptor::reuse_address(true), error);
#endif
  // The address options take effect at bind, so they must be set before it. Each step is skipped
  // once `error` is set, which preserves the first failure for the message.
  if (!error) acceptor.bind(tcp::endpoint(ip, port), error);
  if (!error) acceptor.listen(128, error);
  if (error) {
    beast::error_code ignored;
    // Leaves the acceptor closed so that listen() can be tried again; opening one that is already
    // open fails.
    acceptor.close(ignored);
    throw std::runtime_error("cannot listen on " + where + ": " + error.message());
  }
  asio::co_spawn(acceptor.get_executor(), impl_->accept_loop(), asio::detached);
}

// Gives the port the system picked when listen() was called with 0, and 0 itself while the
// acceptor is not bound.
std::uint16_t HttpServer::port() const {
  beast::error_code error;
  const tcp::endpoint endpoint = impl_->acceptor.local_endpoint(error);
  return error ? 0 : endpoint.port();
}

void HttpServer::set_idle_timeout(std::chrono::milliseconds timeout) {
  impl_->idle_timeout = timeout;
}

}  // namespace selvod::web
