/*
 * Runs one message's handling under a common outer catch and, in development mode, prints the
 * message first. The handler arrives as an awaitable that has not started, so the print comes
 * before any of its effects.
 */
#include "chat/handling.hpp"

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include <iostream>

#include "chat/message.hpp"

namespace selvod::chat::detail {

// The pointer must not be null, since rethrowing a null one is undefined; guarded_message tests it
// first.
bool is_cancellation(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const boost::system::system_error& e) {
    return e.code() == boost::asio::error::operation_aborted;
  } catch (...) {
    return false;
  }
}

void print_message(const web::WebSocketMessage& message, std::string_view hidden_type,
                   std::string_view hidden_field) {
  std::string shown = message.data;
  bool hides = false;
  try {
    PeerMessage parsed(message.data);
    if (parsed.type() == hidden_type) {
      try {
        (void)parsed.field(hidden_field);
      } catch (const MessageError&) {
        hidden_field = {};  // nothing to leave out
      }
      if (!hidden_field.empty()) {
        // Set before the rewrite, so that a throw from write_json ends in the catch below with the
        // message withheld, not printed with the field in it.
        hides = true;
        // A message that cannot be written without the field is not shown at all.
        shown = formats::write_json(formats::RawJson(formats::RawJson::Kind::object, message.data),
                                    hidden_field);
      }
    }
  } catch (const std::exception&) {
    // Not a readable message: shown as it came, unless it held the hidden field.
    if (hides) return;
  }
  std::cout << shown << std::endl;
}

boost::asio::awaitable<void> guarded_message(bool is_dev, const web::WebSocketMessage& message,
                                             std::string_view hidden_type,
                                             std::string_view hidden_field,
                                             boost::asio::awaitable<void> handle) {
  if (is_dev) print_message(message, hidden_type, hidden_field);
  std::exception_ptr failure;
  try {
    co_await std::move(handle);
  } catch (...) {
    failure = std::current_exception();
  }
  // Outside development mode only a cancellation goes on; swallowing it would let a cancelled task
  // continue as if the message had been handled.
  if (failure && (is_dev || is_cancellation(failure))) std::rethrow_exception(failure);
}

}  // namespace selvod::chat::detail
