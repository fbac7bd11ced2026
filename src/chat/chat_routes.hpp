#pragma once
// The chat's routes, each with its pattern; the composition root puts them, with
// the shop's, into one table in matching order.
#include <memory>

#include "chat/shared_state.hpp"
#include "web/routes.hpp"

namespace selvod::chat {

struct ChatRoutes {
  web::Route item_chat;   // "/item/(\w+)/chat"
  web::Route support;     // "/support/(\w+)"
  web::Route support_qa;  // "/support/(\w+)/qa"
};

// Every handler the routes make shares `state`.
ChatRoutes chat_routes(const std::shared_ptr<SharedState>& state);

}  // namespace selvod::chat
