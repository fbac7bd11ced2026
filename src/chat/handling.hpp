#pragma once
// Shared by both endpoints: what a message handler lets through and what it prints.
#include <boost/asio/awaitable.hpp>

#include <exception>
#include <string_view>

#include "web/websocket_handler.hpp"

namespace selvod::chat::detail {

// A cancellation of the hook's own task passes through the handlers that take
// the failures of a message.
bool is_cancellation(const std::exception_ptr& error);

// With the development switch on: the message on standard output, the value of
// `hidden_field` left out of a message of type `hidden_type`.
void print_message(const web::WebSocketMessage& message, std::string_view hidden_type,
                   std::string_view hidden_field);

// One message hook: the message printed with the development switch `is_dev` on, then
// `handle` run under the outer handler, whose failures end the handling silently
// (whatever was done before them stays done). A cancellation of the hook's task,
// and every failure with the development switch on, is passed on.
boost::asio::awaitable<void> guarded_message(bool is_dev, const web::WebSocketMessage& message,
                                             std::string_view hidden_type,
                                             std::string_view hidden_field,
                                             boost::asio::awaitable<void> handle);

}  // namespace selvod::chat::detail
