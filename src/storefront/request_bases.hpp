#pragma once
// The three bases of the page handlers: their default headers.
#include "web/request_handler.hpp"

namespace selvod::storefront {

// Access-Control-Allow-Origin "*".
class Request : public web::RequestHandler {
 public:
  void set_default_headers() override;
};

// Access-Control-Allow-Origin "*", then Content-Type "text/html; charset=utf-8".
class Html_Request : public web::RequestHandler {
 public:
  void set_default_headers() override;
};

// Access-Control-Allow-Origin "*", then Content-Type "text/plain; charset=utf-8".
class Text_Request : public web::RequestHandler {
 public:
  void set_default_headers() override;
};

}  // namespace selvod::storefront
