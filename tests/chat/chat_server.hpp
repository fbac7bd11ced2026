#pragma once
// The chat's three kinds behind the real HTTP server on a loopback port, its event
// loop on a thread of its own; the tests drive it with the blocking clients.
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../support/websocket_client.hpp"
#include "chat/chat_kinds.hpp"
#include "formats/json.hpp"
#include "temp_store.hpp"
#include "web/server.hpp"

namespace selvod::chat::test {

using selvod::test::WebSocketClient;
using namespace std::chrono_literals;

class ChatServer {
 public:
  ChatServer() : work_(io_.get_executor()) {
    const storefront::ChatKinds kinds = chat_kinds();
    std::vector<web::Route> routes{
        {R"(/item/(\w+)/chat)", kinds.item_chat},
        {R"(/support/(\w+))", kinds.support},
        {R"(/support/(\w+)/qa)", kinds.support_qa},
    };
    application_ = std::make_shared<web::RouteTable>(std::move(routes));
    server_ = std::make_unique<web::HttpServer>(io_.get_executor(), application_);
    server_->listen(0, "127.0.0.1");
    port_ = server_->port();
    thread_ = std::thread([this] { io_.run(); });
  }
  ~ChatServer() {
    work_.reset();
    io_.stop();
    thread_.join();
  }

  std::uint16_t port() const { return port_; }

  // Runs `f` on the event loop and hands back its result: the chat's tables are
  // only ever touched from there.
  template <class F>
  auto on_loop(F f) -> decltype(f()) {
    std::packaged_task<decltype(f())()> task(std::move(f));
    auto result = task.get_future();
    boost::asio::post(io_, [&task] { task(); });
    return result.get();
  }

  std::vector<std::string> support_order() {
    return on_loop([] { return supports().keys(); });
  }

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::shared_ptr<web::RouteTable> application_;
  std::unique_ptr<web::HttpServer> server_;
  std::uint16_t port_ = 0;
  std::thread thread_;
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

}  // namespace selvod::chat::test
