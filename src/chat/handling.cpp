#include "chat/handling.hpp"

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include <iostream>

#include "chat/message.hpp"

namespace selvod::chat::detail {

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
  try {
    PeerMessage parsed(message.data);
    if (parsed.type() == hidden_type && parsed.members().contains(hidden_field)) {
      formats::Table members = parsed.members();
      members.erase(hidden_field);
      shown = structured_text(std::move(members));
    }
  } catch (const std::exception&) {
    // Not a readable message: shown as it came.
  }
  std::cout << shown << std::endl;
}

}  // namespace selvod::chat::detail
