#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../support/http_client.hpp"
#include "chat/tokens.hpp"
#include "chat_server.hpp"

namespace selvod::chat::test {

using selvod::test::http_get;
using selvod::test::HttpResponse;

// A store with agent "agent1" (password "secret") and the item "a01" whose
// automatic answers know the keywords "发货", 1 and true.
class ChatFlow : public ::testing::Test {
 protected:
  ChatFlow() {
    store.write_profile("agent1", "\"客服密码\" = \"secret\"\n\"开场白\" = \"欢迎\"\n");
    storefront::AutoAnswers answers;
    answers.set("发货", "48小时内发货");
    answers.set(1, "一号");
    answers.set(true, "是");
    storefront::catalogue().auto_answers["a01"] = answers;
  }

  HttpResponse page(const std::string& id) { return http_get(server.port(), "/support/" + id); }
  std::unique_ptr<WebSocketClient> agent(const std::string& id = "agent1") {
    return std::make_unique<WebSocketClient>(server.port(), "/support/" + id + "/qa");
  }
  std::unique_ptr<WebSocketClient> visitor(const std::string& item = "a01") {
    return std::make_unique<WebSocketClient>(server.port(), "/item/" + item + "/chat");
  }

  // Logs the agent in (its page served first) and returns the agent token.
  std::string login(WebSocketClient& a, const std::string& password = "secret") {
    a.send_text(R"({"type": "first_connect", "password": ")" + password + "\"}");
    const std::string reply = next_text(a);
    EXPECT_NE(reply.find("\"password_status\": true"), std::string::npos) << reply;
    return member(reply, "client_token");
  }

  struct Dialog {
    std::string index, token;
  };
  // Starts a dialog; the caller reads what the search sends next.
  Dialog start(WebSocketClient& v) {
    v.send_text(R"({"type": "first_connect"})");
    const std::string reply = next_text(v);
    return {member(reply, "dialog_index"), member(reply, "client_token")};
  }

  // A frame that must not come: waits a little for it.
  static void expect_silence(WebSocketClient& client) {
    auto frame = client.read(300ms);
    EXPECT_FALSE(frame.has_value()) << "unexpected frame: " << frame->data;
  }

  // Lets the server finish what the last frame started: a record follows its send.
  void settle() {
    std::this_thread::sleep_for(100ms);
    server.on_loop([] {});
  }
  std::string read_log() {
    settle();
    return server.on_loop([this] { return store.log_text(); });
  }
  std::string log_file(std::string_view day) {
    settle();
    return server.on_loop([this, day] { return store.log_file(day); });
  }

  static std::string visitor_token_of(const std::string& index) {
    return visitor_token(test_key, index);
  }

  TempStore store;  // before the server: built first, removed last
  ChatServer server;
};

}  // namespace selvod::chat::test
