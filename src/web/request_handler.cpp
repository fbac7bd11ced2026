/*
 * Forwards a handler's operations to the exchange attached for the current request, where status,
 * headers and body gather until finish() sends them. With no exchange attached, the setters,
 * write() and finish() throw std::logic_error, while finished() is false.
 */
#include "web/request_handler.hpp"

#include <stdexcept>

#include "platform/digest.hpp"
#include "web/detail/exchange.hpp"

namespace selvod::web {

namespace {

detail::Exchange& need(detail::Exchange* exchange) {
  if (!exchange) throw std::logic_error("the handler is not serving a request");
  return *exchange;
}

}  // namespace

std::string entity_tag(std::string_view body) {
  return "\"" + platform::sha1_hex(body) + "\"";
}

boost::asio::awaitable<void> RequestHandler::get(std::vector<std::string>) {
  throw HttpError(405);
  // Unreachable, but it makes the function a coroutine, so the 405 surfaces when the result is
  // awaited and not at the call.
  co_return;
}

void RequestHandler::set_status(int status) {
  need(exchange_).set_status(status);
}

void RequestHandler::set_header(std::string_view name, std::string_view value) {
  need(exchange_).set_header(name, value);
}

void RequestHandler::write(std::string_view bytes) {
  detail::Exchange& exchange = need(exchange_);
  if (exchange.finished()) throw std::logic_error("write after the response was finished");
  exchange.body.append(bytes);
}

boost::asio::awaitable<void> RequestHandler::finish(std::string_view bytes) {
  detail::Exchange& exchange = need(exchange_);
  if (exchange.finished()) throw std::logic_error("the response was already finished");
  exchange.body.append(bytes);
  co_await exchange.send();
}

bool RequestHandler::finished() const {
  return exchange_ && exchange_->finished();
}

}  // namespace selvod::web
