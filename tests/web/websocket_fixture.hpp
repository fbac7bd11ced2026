#pragma once
// What the WebSocket tests share: a server with one WebSocket route, handlers
// that log their hooks, and a gate for a message hook to wait on. Tests talk to
// the server with the synchronous clients and reach handlers through call(),
// which runs on the server's thread.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "../support/http_client.hpp"
#include "web/websocket_handler.hpp"

namespace selvod::test {

// What handlers saw, in order; filled on the server thread, read by the test.
class EventLog {
 public:
  void add(std::string event) {
    {
      std::lock_guard lock(mutex_);
      events_.push_back(std::move(event));
    }
    changed_.notify_all();
  }
  std::vector<std::string> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // Waits until `count` events were logged; false when they did not come.
  bool wait_for(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return events_.size() >= count; });
  }
  bool wait_for_event(const std::string& event,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
      return std::find(events_.begin(), events_.end(), event) != events_.end();
    });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
};

// What a test gives its handlers, and what they leave for it. The fields other
// than `log` are touched on the server thread only.
struct Probe {
  EventLog log;
  // Runs for each message after it was logged.
  std::function<boost::asio::awaitable<void>(web::WebSocketHandler&, web::WebSocketMessage)>
      on_message;
  std::weak_ptr<web::WebSocketHandler> last;  // the newest handler
};

// Logs "open <groups>", "text <data>" or "binary <data>", and "close".
class ScriptedHandler : public web::WebSocketHandler {
 public:
  explicit ScriptedHandler(std::shared_ptr<Probe> probe) : probe_(std::move(probe)) {}
  boost::asio::awaitable<void> open(std::vector<std::string> args) override {
    std::string event = "open";
    for (const auto& arg : args) event += " " + arg;
    probe_->log.add(event);
    co_return;
  }
  boost::asio::awaitable<void> on_message(web::WebSocketMessage message) override {
    probe_->log.add((message.binary ? "binary " : "text ") + message.data);
    if (probe_->on_message) co_await probe_->on_message(*this, std::move(message));
  }
  void on_close() override { probe_->log.add("close"); }

 private:
  std::shared_ptr<Probe> probe_;
};

inline web::WebSocketFactory scripted(std::shared_ptr<Probe> probe) {
  return [probe] {
    auto handler = std::make_shared<ScriptedHandler>(probe);
    probe->last = handler;
    return handler;
  };
}

// A wait that the test ends with open(); made and opened on the server thread.
class Gate {
 public:
  boost::asio::awaitable<void> wait() {
    if (!opened_) {
      timer_.emplace(co_await boost::asio::this_coro::executor,
                     boost::asio::steady_timer::time_point::max());
      boost::system::error_code ignored;
      co_await timer_->async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ignored));
      // Gone before the server's io_context is.
      timer_.reset();
    }
  }
  void open() {
    opened_ = true;
    if (timer_) timer_->cancel();
  }

 private:
  bool opened_ = false;
  std::optional<boost::asio::steady_timer> timer_;
};

// The route that the tests' clients open; its group reaches `open`.
inline constexpr const char* kChatTarget = "/item/group/chat";

// The real HTTP server with one WebSocket route, "/item/([^/]*)/chat", on its
// own thread.
class WebSocketTestServer {
 public:
  explicit WebSocketTestServer(web::WebSocketFactory factory)
      : server_({web::Route{"/item/([^/]*)/chat", std::move(factory)}}) {}

  std::uint16_t port() const { return server_.port(); }
  boost::asio::io_context& context() { return server_.io_context(); }

  // Runs `function` on the server thread and returns its result.
  template <class Function>
  auto call(Function function) {
    return server_.on_loop(std::move(function));
  }

  // Starts a coroutine on the server thread; not waited for.
  void spawn(std::function<boost::asio::awaitable<void>()> make) {
    auto& context = server_.io_context();
    // co_spawn keeps the function, and so a lambda's captures, alive while
    // the coroutine runs.
    boost::asio::post(context, [&context, make = std::move(make)]() mutable {
      boost::asio::co_spawn(context, std::move(make), boost::asio::detached);
    });
  }

 private:
  TestServer server_;
};

}  // namespace selvod::test
