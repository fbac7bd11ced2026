#pragma once
// The chat's routes over a fresh shared state behind the loopback server, on a
// store folder of the test's own; the tests drive it with the blocking clients.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../support/http_client.hpp"
#include "../support/temp_store.hpp"
#include "../support/websocket_client.hpp"
#include "chat/chat_routes.hpp"
#include "chat/item_chat.hpp"
#include "chat/support_qa.hpp"
#include "chat/tokens.hpp"
#include "formats/json.hpp"
#include "platform/local_clock.hpp"

namespace selvod::chat::test {

using namespace std::chrono_literals;
using selvod::test::http_get;
using selvod::test::HttpResponse;
using selvod::test::start_time;
using selvod::test::TempStore;
using selvod::test::test_key;
using selvod::test::WebSocketClient;

inline std::vector<web::Route> chat_table(const std::shared_ptr<SharedState>& state) {
  ChatRoutes routes = chat_routes(state);
  return {std::move(routes.item_chat), std::move(routes.support), std::move(routes.support_qa)};
}

// The loopback server with the chat's three routes over `state`.
class ChatServer : public selvod::test::TestServer {
 public:
  explicit ChatServer(std::shared_ptr<SharedState> state)
      : TestServer(chat_table(state)), state_(std::move(state)) {}

  // The chat's state; touched only on the loop.
  const std::shared_ptr<SharedState>& state() const { return state_; }
  std::vector<std::string> support_order() {
    return on_loop([this] { return state_->supports.keys(); });
  }

 private:
  std::shared_ptr<SharedState> state_;
};

// The text of the next frame, or "<none>" when nothing came in time.
inline std::string next_text(WebSocketClient& client, std::chrono::milliseconds wait = 5s) {
  auto frame = client.read(wait);
  return frame ? frame->data : std::string("<none>");
}

inline std::string member(const std::string& json, std::string_view key) {
  const formats::Value value = formats::read_json(json);
  const formats::Value* found = value.get_if<formats::Table>()->find(key);
  return found && found->is<std::string>() ? *found->get_if<std::string>() : std::string();
}

// Writes the profile file of agent `id` byte for byte.
inline void write_profile(const TempStore& store, std::string_view id, std::string_view bytes) {
  store.write("客服列表/" + std::string(id) + "/info.toml.txt", bytes);
}

// A store with agent "agent1" (password "secret") and the item "a01" whose
// automatic answers know the keywords "发货", 1 and true.
class ChatFlow : public ::testing::Test {
 protected:
  ChatFlow() {
    write_profile("agent1", "\"客服密码\" = \"secret\"\n\"开场白\" = \"欢迎\"\n");
    storefront::AutoAnswers answers;
    answers.set("发货", "48小时内发货");
    answers.set(1, "一号");
    answers.set(true, "是");
    catalogue.auto_answers["a01"] = answers;
  }
  ~ChatFlow() override { platform::set_clock_for_testing({}); }

  void write_profile(std::string_view id, std::string_view bytes) const {
    test::write_profile(store, id, bytes);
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

  // In this order: built first, removed last.
  TempStore store;
  storefront::ItemCatalogue catalogue{store.store.items_dir};
  ChatServer server{std::make_shared<SharedState>(store.store, catalogue, store.log)};
  SharedState& state = *server.state();
};

}  // namespace selvod::chat::test
