#pragma once
// The chat's three handler kinds for the route table: "/item/(\w+)/chat",
// "/support/(\w+)" and "/support/(\w+)/qa".
#include "web/routes.hpp"

namespace selvod::chat {

struct ChatFactories {
  web::WebSocketFactory item_chat;
  web::RequestFactory support;
  web::WebSocketFactory support_qa;
};

ChatFactories chat_factories();

}  // namespace selvod::chat
