// The upgrade of an HTTP request on a WebSocket route: the checks with their
// refusals, the handshake, then the connection until it ends.
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include <optional>
#include <string_view>

#include "formats/ascii.hpp"
#include "web/detail/http_text.hpp"
#include "web/detail/websocket_connection.hpp"
#include "web/detail/websocket_upgrade.hpp"

namespace selvod::web::detail {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;

namespace {

// Awaited operations hand back their error code as a tuple element instead of throwing, so each
// failure below is handled by a branch.
constexpr auto awaitable_tuple = asio::as_tuple(asio::use_awaitable);

// Matches whole list elements, ignoring case and surrounding blanks. For "keep-alive, Upgrade" the
// first piece differs, 11 characters are removed, and " Upgrade" then matches after trimming. An
// empty list gives false.
bool has_token(std::string_view list, std::string_view token) {
  while (!list.empty()) {
    auto comma = list.find(',');
    // Without a comma, substr(0, npos) takes the whole remainder, so the last element is compared
    // too.
    if (formats::ascii_iequals(trim_blanks(list.substr(0, comma)), token)) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

// The host[:port] part of an origin such as "https://shop.example:8080".
std::string_view origin_netloc(std::string_view origin) {
  auto scheme_end = origin.find("//");
  if (scheme_end == std::string_view::npos) return {};
  auto scheme = origin.substr(0, scheme_end);
  if (!scheme.empty() && scheme.back() != ':') return {};
  auto rest = origin.substr(scheme_end + 2);
  return rest.substr(0, rest.find_first_of("/?#"));
}

// A key is the base64 text of 16 bytes.
bool valid_key(std::string_view key) {
  // 16 bytes are 128 bits: 22 characters of 6 bits each, padded to 24 with "==". The size is
  // tested first because substr(22) throws on a shorter text.
  if (key.size() != 24 || key.substr(22) != "==") return false;
  for (char c : key.substr(0, 22)) {
    bool base64 = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '+' || c == '/';
    if (!base64) return false;
  }
  return true;
}

struct Refusal {
  http::status status;
  std::string body;
};

// The first failing check decides the answer; nullopt lets the upgrade go on. An absent header
// reads as empty text and so fails the comparisons for Upgrade, Connection, version and key.
std::optional<Refusal> refuse_upgrade(const HttpRequest& request) {
  if (request.method() != http::verb::get) {
    return Refusal{http::status::method_not_allowed, error_page(405)};
  }
  if (!formats::ascii_iequals(trim_blanks(request[http::field::upgrade]), "websocket"))
    return Refusal{http::status::bad_request, "The Upgrade header must be \"websocket\"."};
  if (!has_token(request[http::field::connection], "upgrade"))
    return Refusal{http::status::bad_request, "The Connection header must include \"Upgrade\"."};
  // Applies only when an Origin is sent; a client that sends none passes on. The comparison is
  // textual, port included.
  if (auto origin = request.find(http::field::origin); origin != request.end()) {
    if (!formats::ascii_iequals(origin_netloc(trim_blanks(origin->value())),
                                trim_blanks(request[http::field::host])))
      return Refusal{http::status::forbidden, "Cross origin websockets not allowed"};
  }
  if (trim_blanks(request[http::field::sec_websocket_version]) != "13")
    return Refusal{http::status::upgrade_required, "Only WebSocket version 13 is supported."};
  if (!valid_key(trim_blanks(request[http::field::sec_websocket_key])))
    return Refusal{http::status::bad_request, "Missing or invalid Sec-WebSocket-Key."};
  // Beast encodes the HTTP version as major * 10 + minor, so 11 is HTTP/1.1.
  if (request.version() != 11 || request.find(http::field::host) == request.end())
    return Refusal{http::status::bad_request, "A WebSocket upgrade needs HTTP/1.1 with a Host."};
  return std::nullopt;
}

asio::awaitable<AfterAnswer> send_refusal(beast::tcp_stream& stream, const HttpRequest& request,
                                          Refusal refusal) {
  http::response<http::string_body> response{refusal.status, request.version()};
  response.set(http::field::server, "selvod");
  response.set(http::field::date, http_date_now());
  response.set(http::field::content_type, "text/html; charset=UTF-8");
  // Tells the client which version to retry with.
  if (refusal.status == http::status::upgrade_required)
    response.set(http::field::sec_websocket_version, "13");
  response.body() = std::move(refusal.body);
  // Derives Content-Length from the body, so the body must be set before this.
  response.prepare_payload();
  response.keep_alive(request.keep_alive());
  http::response_serializer<http::string_body> serializer{response};
  beast::error_code ec;
  // A HEAD request lands here through the 405 refusal. It gets the same headers, Content-Length
  // included, but no body bytes.
  if (request.method() == http::verb::head)
    std::tie(ec, std::ignore) =
        co_await http::async_write_header(stream, serializer, awaitable_tuple);
  else
    std::tie(ec, std::ignore) = co_await http::async_write(stream, serializer, awaitable_tuple);
  // The next request is read only if the answer went out whole and the client wants to keep the
  // connection.
  co_return !ec && request.keep_alive() ? AfterAnswer::read_next : AfterAnswer::close;
}

// The handshake, then the connection until it ends.
asio::awaitable<void> run_session(std::shared_ptr<WebSocketConnection> connection,
                                  HttpRequest request, std::shared_ptr<WebSocketHandler> handler,
                                  std::vector<std::string> args) {
  // Answers from the request already parsed. On failure the handler is never opened, so its
  // on_close is not called either.
  auto [ec] = co_await connection->stream().async_accept(request, awaitable_tuple);
  // This coroutine lives as long as the connection, so the request's contents are released now.
  request = {};
  if (ec) co_return;
  co_await WebSocketConnection::run(std::move(connection), std::move(handler), std::move(args));
}

}  // namespace

// Returns without waiting for the session: a spawned coroutine shares ownership of the connection
// and runs it, while the result tells the caller what became of the HTTP stream. After `upgraded`
// the socket belongs to the WebSocket connection.
asio::awaitable<AfterAnswer> serve_websocket(HttpConnection& http_connection, HttpRequest request,
                                             const WebSocketFactory& factory,
                                             std::vector<std::string> args) {
  beast::tcp_stream& stream = http_connection.stream;
  if (auto refusal = refuse_upgrade(request))
    co_return co_await send_refusal(stream, request, std::move(*refusal));

  // Made before the handshake, so a failing factory still gets an HTTP answer.
  std::shared_ptr<WebSocketHandler> handler;
  try {
    // A throw leaves the handler null, so it gets the same 500 as a factory that returns null.
    handler = factory();
  } catch (...) {
  }
  if (!handler) {
    // Named, not a temporary inside the co_await: GCC 12 may destroy such a
    // temporary twice.
    Refusal failure{http::status::internal_server_error, error_page(500)};
    co_return co_await send_refusal(stream, request, std::move(failure));
  }
  stream.expires_never();
  // Bytes read beyond the request may already be WebSocket frames; they are copied out so the new
  // connection can read them first.
  std::string early = beast::buffers_to_string(http_connection.buffer.data());
  auto connection =
      std::make_shared<WebSocketConnection>(stream.release_socket(), std::move(early));
  // The connection is copied, not moved, into run_session: the executor argument uses the same
  // pointer, and the order in which arguments are evaluated is unspecified.
  asio::co_spawn(connection->stream().get_executor(),
                 run_session(connection, std::move(request), std::move(handler), std::move(args)),
                 asio::detached);
  co_return AfterAnswer::upgraded;
}

}  // namespace selvod::web::detail
