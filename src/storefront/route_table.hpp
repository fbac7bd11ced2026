#pragma once
// The route table `handlers`: twelve entries in matching order.
#include <vector>

#include "web/routes.hpp"

namespace selvod::storefront {

// The chat layer's handler kinds; it sits above this one, so they are handed in.
struct ChatKinds {
  web::WebSocketFactory item_chat;   // "/item/(\w+)/chat"
  web::RequestFactory support;       // "/support/(\w+)"
  web::WebSocketFactory support_qa;  // "/support/(\w+)/qa"
};

// The route table over store().items_dir. A kind that is not given (an empty
// factory) has no entry, so its paths fall through to the entries after it.
std::vector<web::Route> make_handlers(const ChatKinds& chat);

}  // namespace selvod::storefront
