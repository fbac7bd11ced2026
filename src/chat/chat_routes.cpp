/*
 * Pairs each chat pattern with a factory whose lambda captures its own shared_ptr copy of the
 * state, so the state lives at least as long as the routes that make handlers from it.
 */
#include "chat/chat_routes.hpp"

#include "chat/item_chat.hpp"
#include "chat/support_page.hpp"
#include "chat/support_qa.hpp"

namespace selvod::chat {

ChatRoutes chat_routes(const std::shared_ptr<SharedState>& state) {
  return {
      {R"(/item/(\w+)/chat)",
       web::WebSocketFactory([state] { return std::make_shared<item_chat>(state); })},
      {R"(/support/(\w+))",
       web::RequestFactory([state] { return std::make_unique<support>(state); })},
      {R"(/support/(\w+)/qa)",
       web::WebSocketFactory([state] { return std::make_shared<support_qa>(state); })},
  };
}

}  // namespace selvod::chat
