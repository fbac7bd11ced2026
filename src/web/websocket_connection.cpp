#include "web/detail/websocket_connection.hpp"

#include "web/detail/graceful_close.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/system/system_error.hpp>

#include <chrono>
#include <exception>
#include <tuple>
#include <utility>

#ifdef __linux__
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

namespace selvod::web::detail {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;

namespace {

constexpr auto close_wait = std::chrono::seconds(5);
// A close frame carries at most 125 payload bytes: two for the code.
constexpr std::size_t close_reason_max = 123;

// Turns of the event loop a burst stays corked: long enough for a reader's
// next buffered frames to be handled, short enough that nothing waits long.
constexpr std::uint8_t burst_rounds = 32;

constexpr auto awaitable_tuple = asio::as_tuple(asio::use_awaitable);

// What a std::string holds without a heap block of its own.
const std::size_t first_read_max = std::string().capacity();

// Cuts a reason to what fits in a close frame without splitting a character.
std::string fit_close_reason(std::string reason) {
  if (reason.size() <= close_reason_max) return reason;
  std::size_t end = close_reason_max;
  while (end > 0 && (static_cast<unsigned char>(reason[end]) & 0xC0) == 0x80) --end;
  reason.resize(end);
  return reason;
}

}  // namespace

asio::awaitable<void> drain_and_close(ServerSocket& socket) {
  // The plain socket's reads: bytes still held from the upgrade are dropped unread.
  co_await close_gracefully(socket, close_wait);
}

// A writer waiting for its turn; lives in that writer's coroutine frame.
struct WebSocketConnection::Turn {
  explicit Turn(const asio::any_io_executor& executor)
      : wake(executor, asio::steady_timer::time_point::max()) {}
  asio::steady_timer wake;
  Turn* next = nullptr;
  bool granted = false;
};

WebSocketConnection::WebSocketConnection(asio::ip::tcp::socket socket, std::string early)
    : ws_(ServerSocket(std::move(socket), std::move(early))) {
  ws_.read_message_max(websocket_message_max);
  ws_.auto_fragment(false);
  ws_.set_option(websocket::stream_base::decorator([](websocket::response_type& response) {
    response.set(beast::http::field::server, "selvod");
  }));
  // The stream answers a peer's close itself; from that moment writes must fail.
  ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
    if (kind == websocket::frame_type::close && state_ == State::open) state_ = State::closing;
  });
}

WebSocketConnection::~WebSocketConnection() = default;

asio::awaitable<void> WebSocketConnection::run(std::shared_ptr<WebSocketConnection> self,
                                               std::shared_ptr<WebSocketHandler> handler,
                                               std::vector<std::string> args) {
  handler->connection_ = self;
  bool opened = true;
  try {
    co_await handler->open(std::move(args));
  } catch (...) {
    // Messages must not reach a handler that could not set itself up.
    opened = false;
    self->close(1011, {});
  }
  for (;;) {
    // A fresh buffer per message, read in place into the message's text. Its first
    // bytes are awaited in the string's own small storage, so an idle connection
    // holds no read buffer; the rest of the message follows.
    std::string data;
    auto buffer = asio::dynamic_buffer(data);
    auto [ec, size] = co_await self->ws_.async_read_some(buffer, first_read_max, awaitable_tuple);
    if (!ec && !self->ws_.is_message_done())
      std::tie(ec, size) = co_await self->ws_.async_read(buffer, awaitable_tuple);
    if (ec) break;
    if (!opened) continue;
    WebSocketMessage message{std::move(data), !self->ws_.got_text()};
    try {
      co_await handler->on_message(std::move(message));
    } catch (...) {
      // A failing message must not end the connection or the server.
    }
  }
  self->finish();
  handler->connection_.reset();
  try {
    handler->on_close();
  } catch (...) {
  }
}

asio::awaitable<void> WebSocketConnection::take_turn() {
  if (!turn_taken_) {
    turn_taken_ = true;
    co_return;
  }
  Turn turn(ws_.get_executor());
  if (last_waiting_)
    last_waiting_->next = &turn;
  else
    first_waiting_ = &turn;
  last_waiting_ = &turn;
  // Woken by pass_turn (granted) or by finish (not granted).
  co_await turn.wake.async_wait(awaitable_tuple);
  if (!turn.granted) throw WebSocketClosed();
}

void WebSocketConnection::pass_turn() {
  Turn* next = first_waiting_;
  if (!next) {
    turn_taken_ = false;
    return;
  }
  first_waiting_ = next->next;
  if (!first_waiting_) last_waiting_ = nullptr;
  next->granted = true;
  next->wake.cancel();
}

asio::awaitable<void> WebSocketConnection::send_text(std::string text) {
  auto self = shared_from_this();
  co_await take_turn();
  co_await write_taken(std::move(text));
}

asio::awaitable<void> WebSocketConnection::write_taken(std::string text) {
  // Frames queued before a close() still go out ahead of the close frame.
  if (state_ == State::closed || !ws_.is_open()) {
    pass_turn();
    throw WebSocketClosed();
  }
  ws_.text(true);
  note_write();
  auto [ec, size] = co_await ws_.async_write(asio::buffer(text), awaitable_tuple);
  pass_turn();
  if (ec) {
    drop();
    throw WebSocketClosed();
  }
}

// One write with a time limit, shared by its sender and the task that writes it.
struct WebSocketConnection::TimedSend {
  TimedSend(const asio::any_io_executor& executor, std::chrono::steady_clock::duration limit)
      : deadline(executor, limit) {}
  asio::steady_timer deadline;  // cancelled by the writer when it is done
  bool abandoned = false;
  bool done = false;
  std::exception_ptr failure;
};

asio::awaitable<void> WebSocketConnection::send_text_within(
    std::string text, std::chrono::steady_clock::duration limit) {
  auto send = std::make_shared<TimedSend>(ws_.get_executor(), limit);
  // The write runs as a task of its own: it owns the frame, so a frame that the
  // stream has begun can be finished after the sender has stopped waiting.
  asio::co_spawn(ws_.get_executor(), timed_writer(shared_from_this(), send, std::move(text)),
                 asio::detached);
  boost::system::error_code ec;
  if (!send->done) std::tie(ec) = co_await send->deadline.async_wait(awaitable_tuple);
  if (!send->done) {
    send->abandoned = true;
    // The sender's own task was cancelled: pass that on, not a timeout.
    if (ec) throw boost::system::system_error(ec);
    throw WebSocketTimeout();
  }
  if (send->failure) std::rethrow_exception(send->failure);
}

asio::awaitable<void> WebSocketConnection::timed_writer(std::shared_ptr<WebSocketConnection> self,
                                                        std::shared_ptr<TimedSend> send,
                                                        std::string text) {
  try {
    co_await self->take_turn();
    // Its sender stopped waiting before the frame's turn came: nothing is written.
    if (send->abandoned)
      self->pass_turn();
    else
      co_await self->write_taken(std::move(text));
  } catch (...) {
    send->failure = std::current_exception();
  }
  send->done = true;
  send->deadline.cancel();
}

void WebSocketConnection::close(std::uint16_t code, std::string reason) {
  if (is_closing()) return;
  state_ = State::closing;
  auto executor = ws_.get_executor();
  close_timer_ = std::make_unique<asio::steady_timer>(executor, close_wait);
  asio::co_spawn(executor, close_deadline(shared_from_this()), asio::detached);
  websocket::close_reason frame(code);
  frame.reason = fit_close_reason(std::move(reason));
  asio::co_spawn(executor, send_close(shared_from_this(), std::move(frame)), asio::detached);
}

asio::awaitable<void> WebSocketConnection::send_close(std::shared_ptr<WebSocketConnection> self,
                                                      websocket::close_reason reason) {
  try {
    co_await self->take_turn();
  } catch (const WebSocketClosed&) {
    co_return;
  }
  // The peer may have closed, or the stream failed, while this waited.
  if (self->state_ == State::closed || !self->ws_.is_open()) {
    self->pass_turn();
    co_return;
  }
  // Sends the frame, then reads until the peer's close frame arrives.
  auto [ec] = co_await self->ws_.async_close(reason, awaitable_tuple);
  self->pass_turn();
  if (ec) self->drop();
}

asio::awaitable<void> WebSocketConnection::close_deadline(
    std::shared_ptr<WebSocketConnection> self) {
  auto [ec] = co_await self->close_timer_->async_wait(awaitable_tuple);
  if (!ec && self->state_ != State::closed) self->drop();
}

void WebSocketConnection::finish() {
  state_ = State::closed;
  while (Turn* turn = first_waiting_) {
    first_waiting_ = turn->next;
    turn->granted = false;
    turn->wake.cancel();
  }
  last_waiting_ = nullptr;
  if (close_timer_) close_timer_->cancel();
  drop();
}

void WebSocketConnection::note_write() {
  switch (burst_) {
    case Burst::none:
      burst_ = Burst::one;
      burst_rounds_ = 0;
      asio::post(ws_.get_executor(), [self = shared_from_this()] { self->end_burst(); });
      return;
    case Burst::one:
      set_cork(true);
      burst_ = Burst::corked;
      return;
    case Burst::corked:
      return;
  }
}

void WebSocketConnection::end_burst() {
  if (++burst_rounds_ < burst_rounds) {
    asio::post(ws_.get_executor(), [self = shared_from_this()] { self->end_burst(); });
    return;
  }
  if (burst_ == Burst::corked) set_cork(false);
  burst_ = Burst::none;
}

void WebSocketConnection::set_cork([[maybe_unused]] bool on) {
#ifdef TCP_CORK
  auto& socket = beast::get_lowest_layer(ws_);
  if (!socket.is_open()) return;
  const int value = on ? 1 : 0;
  // A failure only costs the coalescing.
  ::setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_CORK, &value, sizeof value);
#endif
}

void WebSocketConnection::drop() {
  beast::error_code ignored;
  beast::get_lowest_layer(ws_).close(ignored);
}

}  // namespace selvod::web::detail
