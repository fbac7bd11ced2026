#include <gtest/gtest.h>

#include <string>

#include "chat/handling.hpp"

namespace {

using selvod::chat::detail::print_message;
using selvod::web::WebSocketMessage;

// With the development switch on, messages are echoed, but never a secret.
TEST(DevPrint, LeavesOutPasswordsAndVisitorTokens) {
  const struct {
    std::string data;
    const char* hidden_type;
    const char* hidden_field;
    std::string shown;
  } cases[] = {
      {R"({"type": "first_connect", "password": "s3cret"})", "first_connect", "password",
       R"({"type": "first_connect"})"},
      {R"({"type":"reconnect","dialog_index":"1","client_token":"abc"})", "reconnect",
       "client_token", R"({"type": "reconnect", "dialog_index": "1"})"},
      // Other types, and text that is no message, are shown as they came.
      {R"({"type": "chat", "password": "x"})", "first_connect", "password",
       R"({"type": "chat", "password": "x"})"},
      {"not json", "first_connect", "password", "not json"},
      // A repeated field is left out in each place; a message that cannot be
      // written without the secret is not shown at all.
      {R"({"password": "a", "type": "first_connect", "password": "b"})", "first_connect",
       "password", R"({"type": "first_connect"})"},
      {R"({"type": "first_connect", "password": "s3cret", "x": "\ud800"})", "first_connect",
       "password", ""},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStdout();
    print_message(WebSocketMessage{c.data, false}, c.hidden_type, c.hidden_field);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.shown.empty() ? "" : c.shown + "\n");
  }
}

}  // namespace
