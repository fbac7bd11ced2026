/*
 * Drives a server from a test over loopback, as a regular WebSocket peer or with hand-made bytes.
 * Each connection owns an io_context but no thread: handlers run only while a method waits in
 * run_until, or polls in begin_close, so everything happens on the calling thread. WebSocketClient
 * keeps a read armed that fills a queue, from which read() takes messages. RawConnection collects
 * bytes in pending, and whatever one reading call does not use stays there for the next.
 */
#include "websocket_client.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <cctype>
#include <deque>
#include <stdexcept>

namespace selvod::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// Runs `context` until `done` holds or `timeout` passed; false on timeout.
template <class Done>
bool run_until(asio::io_context& context, Done done, std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  while (!done()) {
    auto now = Clock::now();
    if (now >= deadline) return false;
    // A context that ran out of work stays stopped, and run_one_for would then return at once
    // without running a newly started operation.
    context.restart();
    context.run_one_for(deadline - now);
  }
  return true;
}

tcp::socket connect_loopback(asio::io_context& context, std::uint16_t port) {
  tcp::socket socket(context);
  socket.connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port));
  return socket;
}

HttpReply to_reply(const http::response<http::string_body>& response) {
  HttpReply reply;
  reply.status = static_cast<int>(response.result_int());
  for (const auto& field : response) {
    std::string name(field.name_string());
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // A repeated header keeps only its last value.
    reply.headers[name] = std::string(field.value());
  }
  reply.body = response.body();
  return reply;
}

}  // namespace

struct WebSocketClient::Impl {
  asio::io_context context;
  websocket::stream<tcp::socket> ws{context};
  beast::flat_buffer buffer;
  std::deque<WebSocketFrame> received;
  bool ended = false;

  // One read is always pending, so pings and closes are answered meanwhile.
  void arm_read() {
    ws.async_read(buffer, [this](beast::error_code ec, std::size_t) {
      if (ec) {
        // No new read is armed after an error, so this is the last time the handler runs. A close
        // frame from the server ends up here too, as an error.
        ended = true;
        return;
      }
      received.push_back({beast::buffers_to_string(buffer.data()), !ws.got_text()});
      // async_read appends to the buffer, so without this the next message would begin with this
      // one.
      buffer.consume(buffer.size());
      arm_read();
    });
  }

  // Starts the write and waits for it. The wait also runs the read handler, so messages that
  // arrive meanwhile are queued.
  void write(std::string_view data, bool binary) {
    ws.binary(binary);
    bool done = false;
    beast::error_code result;
    ws.async_write(asio::buffer(data), [&](beast::error_code ec, std::size_t) {
      result = ec;
      done = true;
    });
    if (!run_until(
            context, [&] { return done; }, 30s))
      throw std::runtime_error("WebSocket write timed out");
    if (result) throw beast::system_error(result);
  }
};

WebSocketClient::WebSocketClient(std::uint16_t port, std::string_view target,
                                 std::optional<std::string> origin)
    : impl_(std::make_unique<Impl>()) {
  beast::get_lowest_layer(impl_->ws) = connect_loopback(impl_->context, port);
  impl_->ws.read_message_max(0);
  // Sends each message as one frame; by default Beast may split it to fit its write buffer.
  impl_->ws.auto_fragment(false);
  if (origin) {
    impl_->ws.set_option(
        websocket::stream_base::decorator([origin = *origin](websocket::request_type& request) {
          request.set(http::field::origin, origin);
        }));
  }
  websocket::response_type response;
  impl_->ws.handshake(response, "127.0.0.1:" + std::to_string(port), target);
  impl_->arm_read();
}

WebSocketClient::~WebSocketClient() = default;

void WebSocketClient::send_text(std::string_view text) {
  impl_->write(text, false);
}

void WebSocketClient::send_binary(std::string_view bytes) {
  impl_->write(bytes, true);
}

std::optional<WebSocketFrame> WebSocketClient::read(std::chrono::milliseconds timeout) {
  // The result is not needed: the queue decides. Messages that came before the end are still
  // handed out after it, and nullopt means the queue is empty.
  run_until(
      impl_->context, [&] { return !impl_->received.empty() || impl_->ended; }, timeout);
  if (impl_->received.empty()) return std::nullopt;
  WebSocketFrame frame = std::move(impl_->received.front());
  impl_->received.pop_front();
  return frame;
}

bool WebSocketClient::closed() const {
  return impl_->ended;
}

// Messages that arrive during the wait stay in the queue, where read() can still fetch them.
bool WebSocketClient::wait_closed(std::chrono::milliseconds timeout) {
  return run_until(
      impl_->context, [&] { return impl_->ended; }, timeout);
}

std::uint16_t WebSocketClient::close_code() const {
  return impl_->ws.reason().code;
}

std::string WebSocketClient::close_reason() const {
  const auto& reason = impl_->ws.reason().reason;
  return std::string(reason.data(), reason.size());
}

void WebSocketClient::close(std::uint16_t code, std::string_view reason) {
  websocket::close_reason frame(code);
  frame.reason = std::string(reason);
  bool done = false;
  impl_->ws.async_close(frame, [&](beast::error_code) { done = true; });
  // Waits for two handlers: the one above, which writes to the local done, and the armed read,
  // whose error sets ended.
  run_until(
      impl_->context, [&] { return done && impl_->ended; }, 10s);
}

void WebSocketClient::begin_close(std::uint16_t code, std::string_view reason) {
  websocket::close_reason frame(code);
  frame.reason = std::string(reason);
  // The handler captures nothing because it can run in a later call, when this function's locals
  // are gone.
  impl_->ws.async_close(frame, [](beast::error_code) {});
  // Gets the frame out before returning.
  impl_->context.restart();
  impl_->context.poll();
}

std::size_t WebSocketClient::bytes_waiting() const {
  boost::system::error_code ignored;
  return impl_->ws.next_layer().available(ignored);
}

void WebSocketClient::drop() {
  beast::error_code ignored;
  beast::get_lowest_layer(impl_->ws).close(ignored);
  // Closing the socket cancels the armed read, but its handler sets ended only when the context
  // runs.
  run_until(
      impl_->context, [&] { return impl_->ended; }, 5s);
}

struct RawConnection::Impl {
  asio::io_context context;
  tcp::socket socket{context};
  std::string pending;  // bytes read past what was asked for
  bool eof = false;

  // Reads more bytes into `pending`; false on timeout.
  bool fill(std::chrono::milliseconds timeout) {
    // After the end nothing more can arrive, so later calls fail without waiting. The call that
    // meets the end itself still returns true.
    if (eof) return false;
    char chunk[65536];
    bool done = false;
    socket.async_read_some(asio::buffer(chunk), [&](beast::error_code ec, std::size_t size) {
      pending.append(chunk, size);
      // operation_aborted comes from the cancel below, not from the peer, so it must not count as
      // the end.
      if (ec && ec != asio::error::operation_aborted) eof = true;
      done = true;
    });
    if (!run_until(
            context, [&] { return done; }, timeout)) {
      socket.cancel();
      // The handler writes to chunk and done on this stack frame, so it has to finish before the
      // return.
      run_until(
          context, [&] { return done; }, 5s);
      return false;
    }
    return true;
  }
};

RawConnection::RawConnection(std::uint16_t port) : impl_(std::make_unique<Impl>()) {
  impl_->socket = connect_loopback(impl_->context, port);
}

RawConnection::~RawConnection() = default;

void RawConnection::send(std::string_view bytes) {
  asio::write(impl_->socket, asio::buffer(bytes));
}

HttpReply RawConnection::read_reply(bool head_only, std::chrono::milliseconds timeout) {
  http::response_parser<http::string_body> parser;
  // An answer to HEAD may state a Content-Length, and without this the parser would wait for a
  // body that never comes.
  parser.skip(head_only);
  auto deadline = Clock::now() + timeout;
  for (;;) {
    if (!impl_->pending.empty()) {
      beast::error_code ec;
      auto used = parser.put(asio::buffer(impl_->pending), ec);
      impl_->pending.erase(0, used);
      if (ec && ec != http::error::need_more) throw beast::system_error(ec);
      if (parser.is_done()) return to_reply(parser.get());
      // By default put stops after the head even when body bytes follow in the same buffer, so go
      // round again before waiting for the socket.
      if (used > 0 && !impl_->pending.empty()) continue;
    }
    auto now = Clock::now();
    if (now >= deadline ||
        !impl_->fill(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now))) {
      if (impl_->eof) {
        // A response with neither a length nor chunked coding ends where the connection ends.
        // put_eof accepts that, and reports an error for one cut short.
        beast::error_code ec;
        parser.put_eof(ec);
        if (!ec && parser.is_done()) return to_reply(parser.get());
      }
      throw std::runtime_error("no complete HTTP response arrived");
    }
  }
}

HttpReply RawConnection::upgrade(std::string_view target, std::string_view extra_headers,
                                 std::string_view trailing) {
  std::string request = "GET " + std::string(target) +
                        " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                        "Connection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n" +
                        std::string(extra_headers) + "\r\n" + std::string(trailing);
  send(request);
  return read_reply();
}

std::string RawConnection::read_bytes(std::size_t count, std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  while (impl_->pending.size() < count) {
    auto now = Clock::now();
    if (now >= deadline ||
        !impl_->fill(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now)))
      break;
  }
  // With 10 bytes pending and a count of 2, this returns 2 and leaves 8 for the next call.
  std::string out = impl_->pending.substr(0, count);
  impl_->pending.erase(0, out.size());
  return out;
}

bool RawConnection::wait_eof(std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  while (!impl_->eof) {
    impl_->pending.clear();
    auto now = Clock::now();
    if (now >= deadline ||
        !impl_->fill(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now)))
      return impl_->eof;
  }
  return true;
}

void RawConnection::end() {
  beast::error_code ignored;
  impl_->socket.close(ignored);
}

HttpReply http_exchange(std::uint16_t port, std::string_view request) {
  RawConnection connection(port);
  connection.send(request);
  return connection.read_reply(request.starts_with("HEAD "));
}

// Uses the shortest length form: up to 125 in the second byte itself, up to 65535 as 126 plus two
// bytes, above that as 127 plus eight, high byte first. For 300 the second byte is 0xFE, followed
// by 0x01 and 0x2C. A test can announce more bytes than it sends.
std::string client_frame_header(std::uint8_t opcode, std::uint64_t length) {
  std::string header;
  header += static_cast<char>(0x80 | opcode);
  if (length < 126) {
    header += static_cast<char>(0x80 | length);
  } else if (length <= 0xFFFF) {
    header += static_cast<char>(0x80 | 126);
    header += static_cast<char>(length >> 8);
    header += static_cast<char>(length & 0xFF);
  } else {
    header += static_cast<char>(0x80 | 127);
    for (int shift = 56; shift >= 0; shift -= 8)
      header += static_cast<char>((length >> shift) & 0xFF);
  }
  // A zero mask keeps the payload readable in the bytes sent.
  header += std::string(4, '\0');
  return header;
}

std::string client_frame(std::uint8_t opcode, std::string_view payload) {
  return client_frame_header(opcode, payload.size()) + std::string(payload);
}

std::optional<RawFrame> read_server_frame(RawConnection& connection,
                                          std::chrono::milliseconds timeout) {
  std::string head = connection.read_bytes(2, timeout);
  if (head.size() < 2) return std::nullopt;
  RawFrame frame;
  frame.fin = (head[0] & 0x80) != 0;
  frame.opcode = head[0] & 0x0F;
  // Drops the mask bit. 126 and 127 are markers for a longer length that follows, so 126, 0x01,
  // 0x2C gives 300.
  std::uint64_t length = static_cast<unsigned char>(head[1]) & 0x7F;
  if (length >= 126) {
    std::string extended = connection.read_bytes(length == 126 ? 2 : 8, timeout);
    length = 0;
    for (char c : extended) length = (length << 8) | static_cast<unsigned char>(c);
  }
  frame.payload = connection.read_bytes(length, timeout);
  if (frame.payload.size() != length) return std::nullopt;
  return frame;
}

}  // namespace selvod::test
