/*
 * Supplies the route table with three factories, each building a new handler on every call, so
 * connections share no handler object.
 */
#include "chat/chat_kinds.hpp"

#include "chat/item_chat.hpp"
#include "chat/support_page.hpp"
#include "chat/support_qa.hpp"

namespace selvod::chat {

storefront::ChatKinds chat_kinds() {
  return {
      [] { return std::make_shared<item_chat>(); },
      [] { return std::make_unique<support>(); },
      [] { return std::make_shared<support_qa>(); },
  };
}

}  // namespace selvod::chat
