// The dispatch: a request's route found, then answered by the route's kind.
#include <boost/beast/http/verb.hpp>

#include <memory>
#include <string_view>
#include <variant>

#include "web/detail/exchange.hpp"
#include "web/detail/http_session.hpp"
#include "web/detail/static_files.hpp"
#include "web/detail/websocket_upgrade.hpp"

namespace selvod::web::detail {

namespace asio = boost::asio;
namespace http = boost::beast::http;

namespace {

std::string_view path_of(std::string_view target) {
  return target.substr(0, target.find('?'));
}

std::string_view query_of(std::string_view target) {
  const std::size_t question = target.find('?');
  return question == std::string_view::npos ? std::string_view{} : target.substr(question + 1);
}

Exchange exchange_for(HttpConnection& connection, const HttpRequest& request) {
  return Exchange(connection.stream, connection.scratch, request,
                  request.method() == http::verb::get, request.method() == http::verb::head,
                  request.keep_alive(), request.version());
}

AfterAnswer after(const Exchange& exchange) {
  return exchange.keep_alive() ? AfterAnswer::read_next : AfterAnswer::close;
}

std::unique_ptr<RequestHandler> make_handler(const RequestFactory& factory) {
  try {
    return factory();
  } catch (...) {
    return nullptr;  // answered as a failure inside the handler
  }
}

// The error page after a failed GET; the hook runs again unless it is what fails.
asio::awaitable<void> send_failure(Exchange& exchange, RequestHandler* handler, int status) {
  try {
    exchange.reset();
    if (handler) handler->set_default_headers();
  } catch (...) {
    exchange.reset();
  }
  exchange.set_error_page(status);
  co_await exchange.send();
}

// The handler's GET after the defaults and the hook. A failure is kept as its status
// and answered with its error page, unless the response is already on its way.
asio::awaitable<AfterAnswer> serve_page(HttpConnection& connection, HttpRequest request,
                                        const RequestFactory& factory) {
  Exchange exchange = exchange_for(connection, request);
  const std::unique_ptr<RequestHandler> handler = make_handler(factory);
  int status = handler ? 0 : 500;
  if (handler) {
    handler->set_response(exchange);
    try {
      exchange.reset();
      handler->set_default_headers();
      auto args = decoded_groups(connection.match.groups);
      if (!args) throw HttpError(400);
      if (!exchange.get_request()) throw HttpError(405);
      co_await handler->get(std::move(*args));
      if (!exchange.finished()) co_await exchange.send();
    } catch (const HttpError& error) {
      status = error.status();
    } catch (...) {
      status = 500;
    }
  }
  if (status != 0 && !exchange.finished() && !exchange.broken()) {
    try {
      co_await send_failure(exchange, handler.get(), status);
    } catch (...) {
      exchange.mark_broken();  // the error page itself could not be written
    }
  }
  co_return after(exchange);
}

// An error page with no handler behind it: no route, or a group that is not UTF-8.
asio::awaitable<AfterAnswer> refuse(HttpConnection& connection, HttpRequest request, int status) {
  Exchange exchange = exchange_for(connection, request);
  try {
    co_await exchange.send_error(status);
  } catch (...) {
    exchange.mark_broken();
  }
  co_return after(exchange);
}

asio::awaitable<AfterAnswer> serve_files(HttpConnection& connection, HttpRequest request,
                                         StaticRoot& files) {
  const auto args = decoded_groups(connection.match.groups);
  if (!args) co_return co_await refuse(connection, std::move(request), 400);
  Exchange exchange = exchange_for(connection, request);
  bool failed = false;
  try {
    const std::string_view relative = args->empty() ? std::string_view{} : (*args)[0];
    co_await files.serve(exchange, relative, query_of(request.target()));
  } catch (...) {
    failed = true;
  }
  try {
    if (failed && !exchange.finished() && !exchange.broken())
      co_await exchange.send_error(500);
    else if (failed)
      exchange.mark_broken();  // cut short: only closing tells the peer
  } catch (...) {
    exchange.mark_broken();
  }
  co_return after(exchange);
}

asio::awaitable<AfterAnswer> upgrade(HttpConnection& connection, HttpRequest request,
                                     const WebSocketFactory& factory) {
  auto args = decoded_groups(connection.match.groups);
  // Not valid UTF-8: refused before any upgrade.
  if (!args) co_return co_await refuse(connection, std::move(request), 400);
  try {
    co_return co_await serve_websocket(connection, std::move(request), factory, std::move(*args));
  } catch (...) {
  }
  co_return AfterAnswer::close;
}

// One route kind each.
struct ServeByKind {
  HttpConnection& connection;
  HttpRequest& request;

  asio::awaitable<AfterAnswer> operator()(const RequestFactory& factory) const {
    return serve_page(connection, std::move(request), factory);
  }
  asio::awaitable<AfterAnswer> operator()(const WebSocketFactory& factory) const {
    return upgrade(connection, std::move(request), factory);
  }
  asio::awaitable<AfterAnswer> operator()(const StaticFiles&) const {
    return serve_files(connection, std::move(request), *connection.match.files);
  }
};

}  // namespace

asio::awaitable<AfterAnswer> answer(HttpConnection& connection, const RouteTable& routes,
                                    HttpRequest request) {
  routes.find(path_of(request.target()), connection.match);
  if (!connection.match.target) return refuse(connection, std::move(request), 404);
  return std::visit(ServeByKind{connection, request}, *connection.match.target);
}

}  // namespace selvod::web::detail
