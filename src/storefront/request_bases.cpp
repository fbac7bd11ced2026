/*
 * Gives each handler base its default headers; the three are siblings and inherit none from one
 * another, so each sets the cross-origin header itself.
 */
#include "storefront/request_bases.hpp"

namespace selvod::storefront {

void Request::set_default_headers() {
  set_header("Access-Control-Allow-Origin", "*");
}

void Html_Request::set_default_headers() {
  set_header("Access-Control-Allow-Origin", "*");
  set_header("Content-Type", "text/html; charset=utf-8");
}

void Text_Request::set_default_headers() {
  set_header("Access-Control-Allow-Origin", "*");
  set_header("Content-Type", "text/plain; charset=utf-8");
}

}  // namespace selvod::storefront
