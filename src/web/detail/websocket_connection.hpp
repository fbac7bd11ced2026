#pragma once
// One accepted WebSocket connection: the stream, its outgoing queue and its
// close. Owned by the coroutine that reads it and by the handler's pointer; it
// never owns the handler, so a handler kept by a task cannot keep a cycle.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "web/websocket_handler.hpp"

namespace selvod::web::detail {

inline constexpr std::size_t websocket_message_max = 10485760;

// The TCP socket under a WebSocket stream. Its own teardown gives the peer a
// bounded time to end its side after the closing handshake (or a failure), so
// a peer that keeps the TCP connection open cannot hold the connection, and
// the writers waiting on it, forever.
//
// It also hands out first the bytes that the HTTP layer read past the upgrade
// request, so frames a client sent right behind its request are not lost.
class ServerSocket : public boost::asio::ip::tcp::socket {
 public:
  ServerSocket(boost::asio::ip::tcp::socket&& socket, std::string early)
      : boost::asio::ip::tcp::socket(std::move(socket)), early_(std::move(early)) {}

  template <class MutableBuffers, class Token>
  auto async_read_some(const MutableBuffers& buffers, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::beast::error_code, std::size_t)>(
        [this](auto handler, const MutableBuffers& buffers) {
          if (early_.empty()) {
            boost::asio::ip::tcp::socket::async_read_some(buffers, std::move(handler));
            return;
          }
          std::size_t size = boost::asio::buffer_copy(buffers, boost::asio::buffer(early_));
          early_.erase(0, size);
          if (early_.empty()) early_.shrink_to_fit();
          auto executor = boost::asio::get_associated_executor(handler, get_executor());
          boost::asio::post(executor, [handler = std::move(handler), size]() mutable {
            std::move(handler)(boost::beast::error_code{}, size);
          });
        },
        token, buffers);
  }

 private:
  std::string early_;
};

// The peer is given at most 5 s to end its side after the closing handshake.
boost::asio::awaitable<void> drain_and_close(ServerSocket& socket);

template <class Handler>
void async_teardown(boost::beast::role_type, ServerSocket& socket, Handler&& handler) {
  auto executor = boost::asio::get_associated_executor(handler, socket.get_executor());
  boost::asio::co_spawn(
      socket.get_executor(), drain_and_close(socket),
      boost::asio::bind_executor(
          executor, [handler = std::forward<Handler>(handler)](std::exception_ptr) mutable {
            std::move(handler)(boost::beast::error_code{});
          }));
}

inline void teardown(boost::beast::role_type, ServerSocket& socket, boost::beast::error_code& ec) {
  socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
  socket.close(ec);
}

class WebSocketConnection : public std::enable_shared_from_this<WebSocketConnection> {
 public:
  using Stream = boost::beast::websocket::stream<ServerSocket>;

  // `early` holds bytes already read past the upgrade request.
  WebSocketConnection(boost::asio::ip::tcp::socket socket, std::string early);
  ~WebSocketConnection();
  WebSocketConnection(const WebSocketConnection&) = delete;
  WebSocketConnection& operator=(const WebSocketConnection&) = delete;

  Stream& stream() { return ws_; }

  // Binds the handler to the connection, then runs open, the messages one at a
  // time, and on_close once; completes when the connection is over.
  static boost::asio::awaitable<void> run(std::shared_ptr<WebSocketConnection> self,
                                          std::shared_ptr<WebSocketHandler> handler,
                                          std::vector<std::string> args);

  bool is_closing() const { return state_ != State::open || !ws_.is_open(); }
  // Waits for its turn in the queue, then writes one text frame.
  boost::asio::awaitable<void> send_text(std::string text);
  // send_text with a time limit (WebSocketHandler::write_message).
  boost::asio::awaitable<void> send_text_within(std::string text,
                                                std::chrono::steady_clock::duration limit);
  void close(std::uint16_t code, std::string reason);

 private:
  enum class State { open, closing, closed };
  struct Turn;
  struct TimedSend;

  boost::asio::awaitable<void> take_turn();
  void pass_turn();
  // With the turn held: one text frame, then the turn passes on.
  boost::asio::awaitable<void> write_taken(std::string text);
  // The connection is over: wake every queued writer with a failure.
  void finish();
  void drop();
  // Frames for one connection within a few turns of the event loop: the first
  // goes straight out; from the second on the socket is corked until the burst
  // ends, so a burst leaves in a few segments and one wake-up of the peer.
  void note_write();
  void end_burst();
  void set_cork(bool on);
  static boost::asio::awaitable<void> send_close(std::shared_ptr<WebSocketConnection> self,
                                                 boost::beast::websocket::close_reason reason);
  static boost::asio::awaitable<void> timed_writer(std::shared_ptr<WebSocketConnection> self,
                                                   std::shared_ptr<TimedSend> send,
                                                   std::string text);
  static boost::asio::awaitable<void> close_deadline(std::shared_ptr<WebSocketConnection> self);

  Stream ws_;
  State state_ = State::open;
  // Someone holds the right to write; later writers wait in the list below.
  bool turn_taken_ = false;
  Turn* first_waiting_ = nullptr;
  Turn* last_waiting_ = nullptr;
  enum class Burst : std::uint8_t { none, one, corked };
  Burst burst_ = Burst::none;
  std::uint8_t burst_rounds_ = 0;
  // Made only by close(): bounds the wait for the peer's close frame.
  std::unique_ptr<boost::asio::steady_timer> close_timer_;
};

}  // namespace selvod::web::detail
