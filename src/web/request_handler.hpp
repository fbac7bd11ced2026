#pragma once
// The base of every page handler kind. One object per request; the layer gives it
// the response it writes into, sets the defaults (status 200, Server, Content-Type
// "text/html; charset=UTF-8", Date), then calls set_default_headers(), then the
// method's operation.
#include <boost/asio/awaitable.hpp>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace selvod::web {

namespace detail {
class Exchange;
}

// Thrown by a handler (or the layer) to answer with the error page of `status`.
class HttpError : public std::runtime_error {
 public:
  explicit HttpError(int status, const std::string& what = "http error")
      : std::runtime_error(what), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

// The double-quoted SHA-1 hex of a body: the tag the layer gives a 200 answer
// to GET. A page whose body never changes can compute it once and set it as
// its "Etag" header, which the layer then keeps.
std::string entity_tag(std::string_view body);

class RequestHandler {
 public:
  virtual ~RequestHandler() = default;

  // Runs after the layer's defaults, and again after an error page's reset.
  virtual void set_default_headers() {}
  // GET with the route's captured groups, decoded. The base answers 405.
  virtual boost::asio::awaitable<void> get(std::vector<std::string> args);

  void set_status(int status);
  // Replaces any earlier value of the header.
  void set_header(std::string_view name, std::string_view value);
  // Appends to the body.
  void write(std::string_view bytes);
  // Appends `bytes`, then sends the response (or its 304); completes once the
  // connection has taken it. Throws when the connection is closed.
  boost::asio::awaitable<void> finish(std::string_view bytes = {});
  bool finished() const;

  // The response that the operations above write into; the layer sets it before the
  // hook runs, and it outlives the handler.
  void set_response(detail::Exchange& response) { response_ = &response; }

 private:
  // Throws std::logic_error when the handler is not serving a request.
  detail::Exchange& response() const;

  detail::Exchange* response_ = nullptr;
};

}  // namespace selvod::web
