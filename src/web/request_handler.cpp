/*
 * Collects a handler's status, headers and body bytes in the exchange it is attached to until
 * finish() sends them; after that, write() and a second finish() throw.
 */
#include "web/request_handler.hpp"

#include <stdexcept>

#include "platform/digest.hpp"
#include "web/detail/exchange.hpp"
#include "web/detail/http_text.hpp"

namespace selvod::web {

std::string entity_tag(std::string_view body) {
  return detail::quoted_tag(platform::sha1_hex(body));
}

detail::Exchange& RequestHandler::response() const {
  if (!response_) throw std::logic_error("the handler is not serving a request");
  return *response_;
}

boost::asio::awaitable<void> RequestHandler::get(std::vector<std::string>) {
  throw HttpError(405);
  // Not reached, but its presence makes this a coroutine, so the 405 is thrown when the caller
  // awaits the result, not at the call.
  co_return;
}

void RequestHandler::set_status(int status) {
  response().set_status(status);
}

void RequestHandler::set_header(std::string_view name, std::string_view value) {
  response().set_header(name, value);
}

void RequestHandler::write(std::string_view bytes) {
  detail::Exchange& exchange = response();
  if (exchange.finished()) throw std::logic_error("write after the response was finished");
  exchange.body.append(bytes);
}

// Nothing here runs before the result is awaited, so the memory behind `bytes` must last until
// then.
boost::asio::awaitable<void> RequestHandler::finish(std::string_view bytes) {
  detail::Exchange& exchange = response();
  if (exchange.finished()) throw std::logic_error("the response was already finished");
  exchange.body.append(bytes);
  co_await exchange.send();
}

bool RequestHandler::finished() const {
  return response_ && response_->finished();
}

}  // namespace selvod::web
