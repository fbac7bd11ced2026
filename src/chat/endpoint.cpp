/*
 * The table becomes text before the send starts, so a failure to serialise sends nothing.
 */
#include "chat/endpoint.hpp"

#include "chat/message.hpp"

namespace selvod::chat {

boost::asio::awaitable<void> Endpoint::write_json(formats::Table data) {
  co_await write_message(structured_text(std::move(data)));
}

}  // namespace selvod::chat
