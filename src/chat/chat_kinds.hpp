#pragma once
// The chat's three handler kinds for the route table: "/item/(\w+)/chat",
// "/support/(\w+)" and "/support/(\w+)/qa".
#include "storefront/route_table.hpp"

namespace selvod::chat {

storefront::ChatKinds chat_kinds();

}  // namespace selvod::chat
