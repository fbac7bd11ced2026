#pragma once
// Loopback clients for tests: a WebSocket client that behaves like a browser,
// a plain HTTP exchange for refused upgrades, and a raw TCP connection for
// byte-exact frames and peers that misbehave. Every wait has a timeout.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace selvod::test {

using namespace std::chrono_literals;

struct WebSocketFrame {
  std::string data;
  bool binary = false;
};

class WebSocketClient {
 public:
  // Connects to 127.0.0.1:port and upgrades `target`, sending `origin` as the
  // Origin header when given. Throws std::runtime_error when refused.
  WebSocketClient(std::uint16_t port, std::string_view target,
                  std::optional<std::string> origin = std::nullopt);
  ~WebSocketClient();
  WebSocketClient(const WebSocketClient&) = delete;
  WebSocketClient& operator=(const WebSocketClient&) = delete;

  void send_text(std::string_view text);
  void send_binary(std::string_view bytes);
  // The next message, or nullopt when none came within `timeout` or the
  // connection has ended (then closed() is true).
  std::optional<WebSocketFrame> read(std::chrono::milliseconds timeout = 5s);
  // True once the connection has ended; close_code() and close_reason() give
  // the server's close frame (code 0 when it sent none).
  bool closed() const;
  // Waits up to `timeout` for the end of the connection, dropping messages.
  bool wait_closed(std::chrono::milliseconds timeout = 5s);
  std::uint16_t close_code() const;
  std::string close_reason() const;
  // Sends a close frame and waits for the server's answer.
  void close(std::uint16_t code = 1000, std::string_view reason = {});
  // Sends a close frame without waiting; wait_closed() then sees the answer.
  void begin_close(std::uint16_t code = 1000, std::string_view reason = {});
  // Drops the TCP connection without a close frame.
  void drop();
  // Bytes the server has sent that wait unread in this client's socket.
  std::size_t bytes_waiting() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

struct HttpReply {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

// A TCP connection to 127.0.0.1:port that sends and receives bytes as they are.
class RawConnection {
 public:
  explicit RawConnection(std::uint16_t port);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  void send(std::string_view bytes);
  // Reads one HTTP response (a HEAD request's answer has no body to read).
  HttpReply read_reply(bool head_only = false, std::chrono::milliseconds timeout = 5s);
  // Sends an upgrade of `target` (plus `extra_headers`, each ending in CRLF,
  // and `trailing` bytes right behind the head) and reads the 101 answer.
  HttpReply upgrade(std::string_view target, std::string_view extra_headers = {},
                    std::string_view trailing = {});
  // Reads until `count` more bytes arrived; fewer when the timeout passed or
  // the peer ended the connection.
  std::string read_bytes(std::size_t count, std::chrono::milliseconds timeout = 5s);
  // Waits for the peer to end the connection; false when it did not in time.
  bool wait_eof(std::chrono::milliseconds timeout);
  // Closes this side of the TCP connection.
  void end();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Sends `request` on a new connection and reads the answer.
HttpReply http_exchange(std::uint16_t port, std::string_view request);

// One masked client frame (fin set) with the given opcode and payload.
std::string client_frame(std::uint8_t opcode, std::string_view payload);
// A masked client frame header that announces `length` payload bytes.
std::string client_frame_header(std::uint8_t opcode, std::uint64_t length);

struct RawFrame {
  std::uint8_t opcode = 0;
  bool fin = false;
  std::string payload;
};
// Reads one unmasked server frame; nullopt when it did not arrive in time.
std::optional<RawFrame> read_server_frame(RawConnection& connection,
                                          std::chrono::milliseconds timeout = 5s);

}  // namespace selvod::test
