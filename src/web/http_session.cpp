// The HTTP connection: each request head read up to its limit, parsed, its body (if
// any) read and dropped, then answered; keep-alive decides whether another follows.
#include "web/detail/http_session.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>

#include "web/detail/graceful_close.hpp"

namespace selvod::web::detail {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;

namespace {

constexpr std::size_t kHeadLimit = 65536;
constexpr std::uint64_t kBodyLimit = 16 * 1024 * 1024;
constexpr auto kCloseWait = std::chrono::seconds(2);
constexpr auto awaitable_tuple = asio::as_tuple(asio::use_awaitable);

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
      return asio::buffer_size(buffers);
    }
    void finish(beast::error_code& ec) { ec = {}; }
  };
};

using RequestParser = http::request_parser<DiscardBody>;

// How reading a request ended: a malformed head gets the bare 400; a dropped one no
// answer at all (the peer left, the idle timeout, a head or body past its bound).
enum class ReadStatus { ok, malformed, dropped };

// The end of the request head in `data`: the first empty line (a bare LF is
// accepted here so the parser can refuse it). 0 while not found.
std::size_t find_head_end(const char* data, std::size_t size, std::size_t& scanned) {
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

// Empty lines before a request line are skipped (a stray CRLF after a body).
bool skip_blank_lines(beast::flat_buffer& buffer) {
  std::size_t blank = 0;
  const char* start = static_cast<const char*>(buffer.data().data());
  while (blank < buffer.size() && (start[blank] == '\r' || start[blank] == '\n')) ++blank;
  buffer.consume(blank);
  return blank > 0;
}

// Reads until the buffer holds a whole head of at most kHeadLimit bytes, its empty line
// included; its size, or 0 when the connection is to be dropped.
asio::awaitable<std::size_t> read_head(HttpConnection& connection,
                                       std::chrono::milliseconds idle_timeout) {
  beast::flat_buffer& buffer = connection.buffer;
  connection.stream.expires_after(idle_timeout);
  std::size_t scanned = 0;
  for (;;) {
    if (skip_blank_lines(buffer)) scanned = 0;
    const char* data = static_cast<const char*>(buffer.data().data());
    const std::size_t head_size = find_head_end(data, buffer.size(), scanned);
    if (head_size != 0) co_return head_size <= kHeadLimit ? head_size : 0;
    if (buffer.size() > kHeadLimit) co_return 0;
    auto [error, n] =
        co_await connection.stream.async_read_some(buffer.prepare(16384), awaitable_tuple);
    if (error) co_return 0;
    buffer.commit(n);
  }
}

// A transfer coding list that does not end in chunked leaves the body's length unknown:
// reading on would take the body for the next request.
bool unframed_body(const RequestParser& parser) {
  return parser.get().count(http::field::transfer_encoding) != 0 && !parser.chunked();
}

ReadStatus parse_head(RequestParser& parser, const beast::flat_buffer& buffer,
                      std::size_t head_size) {
  parser.header_limit(static_cast<std::uint32_t>(kHeadLimit + 1));
  parser.body_limit(kBodyLimit);
  parser.eager(false);
  beast::error_code error;
  const std::size_t used = parser.put(asio::buffer(buffer.data().data(), head_size), error);
  if (error == http::error::body_limit) return ReadStatus::dropped;  // announced past the bound
  if (error || !parser.is_header_done() || used != head_size || unframed_body(parser))
    return ReadStatus::malformed;
  return ReadStatus::ok;
}

// The body, read and dropped, so that the next request starts where it should.
asio::awaitable<ReadStatus> read_body(HttpConnection& connection, RequestParser& parser) {
  if (parser.is_done()) co_return ReadStatus::ok;
  auto [error, n] =
      co_await http::async_read(connection.stream, connection.buffer, parser, awaitable_tuple);
  co_return error ? ReadStatus::dropped : ReadStatus::ok;  // past the bound, or the peer left
}

// A malformed head gets the bare refusal, nothing else.
asio::awaitable<void> refuse_malformed(HttpConnection& connection) {
  static constexpr char kBadRequest[] = "HTTP/1.1 400 Bad Request\r\n\r\n";
  connection.stream.expires_after(std::chrono::seconds(10));
  auto [error, written] = co_await asio::async_write(
      connection.stream, asio::buffer(kBadRequest, sizeof kBadRequest - 1), awaitable_tuple);
  connection.stream.expires_never();
  if (!error) co_await close_gracefully(connection.stream.socket(), kCloseWait);
}

}  // namespace

asio::awaitable<void> run_http_session(asio::ip::tcp::socket socket,
                                       std::shared_ptr<const RouteTable> routes,
                                       std::chrono::milliseconds idle_timeout) {
  HttpConnection connection(std::move(socket));
  for (;;) {
    const std::size_t head_size = co_await read_head(connection, idle_timeout);
    if (head_size == 0) co_return;
    RequestParser parser;
    ReadStatus status = parse_head(parser, connection.buffer, head_size);
    if (status == ReadStatus::ok) {
      connection.buffer.consume(head_size);
      status = co_await read_body(connection, parser);
    }
    if (status == ReadStatus::malformed) co_await refuse_malformed(connection);
    if (status != ReadStatus::ok) co_return;
    connection.stream.expires_never();

    HttpRequest request(std::move(parser.release().base()));
    const AfterAnswer next = co_await answer(connection, *routes, std::move(request));
    if (next == AfterAnswer::upgraded) co_return;  // the WebSocket session owns the socket
    if (next == AfterAnswer::close) {
      if (connection.stream.socket().is_open())
        co_await close_gracefully(connection.stream.socket(), kCloseWait);
      co_return;
    }
  }
}

}  // namespace selvod::web::detail
