// Closing handshakes in both directions, control frames and the size limit,
// checked on the bytes that cross the wire.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "../support/websocket_client.hpp"
#include "websocket_fixture.hpp"

namespace selvod::test {
namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

constexpr std::uint8_t close_opcode = 0x8;

// The code goes first in a close payload, high byte first: 1008 is 0x03F0 and gives the bytes 03
// F0.
std::string code_bytes(std::uint16_t code) {
  return {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
}

// A raw peer that upgraded and whose handler the test can reach.
struct RawPeer {
  // The order of the members matters: the server is built around the probe, and the connection
  // needs the server's port.
  std::shared_ptr<Probe> probe = std::make_shared<Probe>();
  WebSocketTestServer server{scripted(probe)};
  RawConnection connection{server.port()};
  std::shared_ptr<web::WebSocketHandler> handler;

  RawPeer() {
    // Constructors cannot use the ASSERT macros, which return from the function, so a failure here
    // is recorded and the test goes on.
    EXPECT_EQ(connection.upgrade(kChatTarget).status, 101);
    // Waits for the first log entry, so that the handler exists before the next line asks for it.
    EXPECT_TRUE(probe->log.wait_for(1));
    // The probe's weak pointer becomes a shared one, which keeps the handler alive for
    // is_closing() after the connection ends. Each use of the handler in these tests goes through
    // server.call().
    handler = server.call([&] { return probe->last.lock(); });
  }
  void close(std::uint16_t code, std::string reason) {
    server.call([&] { handler->close(code, reason); });
  }
};

struct CloseCase {
  const char* name;
  std::uint16_t code;
  std::string reason;
  // What should arrive on the wire; it differs from reason only where the text is too long.
  std::string reason_sent;
};

class ServerClose : public ::testing::TestWithParam<CloseCase> {};

TEST_P(ServerClose, SendsCodeAndReasonBytesThenEndsOnThePeersAnswer) {
  const auto& c = GetParam();
  RawPeer peer;
  peer.close(c.code, c.reason);
  auto frame = read_server_frame(peer.connection);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->opcode, close_opcode);
  EXPECT_TRUE(frame->fin);
  EXPECT_EQ(frame->payload, code_bytes(c.code) + c.reason_sent);

  // Answered like a browser: the close frame, then the end of TCP on the
  // server's end of it. The connection then ends without waiting out a bound.
  peer.connection.send(client_frame(close_opcode, code_bytes(c.code)));
  // Four seconds is below the five-second bound for a silent peer, so passing shows that the
  // answer ended the connection and not the timeout.
  EXPECT_TRUE(peer.connection.wait_eof(std::chrono::seconds(4)));
  peer.connection.end();
  EXPECT_TRUE(peer.probe->log.wait_for_event("close", std::chrono::seconds(4)));
}

// Used to go past the limit: 异 takes 3 bytes in UTF-8, so 50 of them are 150 bytes. 123 / 3 = 41
// characters fit exactly.
std::string repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, ServerClose,
    ::testing::Values(CloseCase{"ChineseReason", 1008, "服务端异常", "服务端异常"},
                      CloseCase{"TokenReason", 1008, "token错误", "token错误"},
                      CloseCase{"EmptyReason", 1000, "", ""},
                      // A frame holds 123 reason bytes: cut before a split character.
                      CloseCase{"LongReason", 4001, repeat("异", 50), repeat("异", 41)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WebSocketClose, DropsThePeerThatNeverAnswersAfterFiveSeconds) {
  RawPeer peer;
  // Taken before the close is asked for, so the measured time cannot come out shorter than the
  // server's own wait. The check at the end leaves 100 ms for timer slack.
  auto closed_at = Clock::now();
  peer.close(1008, "服务端异常");
  auto frame = read_server_frame(peer.connection);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->opcode, close_opcode);
  // Still open after four seconds. Only the longer second wait may see the end, which places the
  // drop after the fourth second.
  EXPECT_FALSE(peer.connection.wait_eof(std::chrono::seconds(4)));
  EXPECT_TRUE(peer.connection.wait_eof(std::chrono::seconds(10)));
  EXPECT_GE(Clock::now() - closed_at, std::chrono::milliseconds(4900));
  EXPECT_TRUE(peer.probe->log.wait_for_event("close"));
}

TEST(WebSocketClose, PeerThatKeepsTcpOpenAfterItsCloseIsDroppedAfterFiveSeconds) {
  RawPeer peer;
  peer.connection.send(client_frame(close_opcode, code_bytes(1000)));
  auto answered_at = Clock::now();
  auto frame = read_server_frame(peer.connection);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->opcode, close_opcode);
  // The server has ended its side; this peer never ends its own.
  EXPECT_TRUE(peer.connection.wait_eof(std::chrono::seconds(4)));
  // The handler already counts as closing once the peer's close has come in, although its close
  // event waits until TCP ends or the bound runs out.
  EXPECT_EQ(peer.server.call([&] { return peer.handler->is_closing(); }), true);
  EXPECT_TRUE(peer.probe->log.wait_for_event("close", std::chrono::seconds(10)));
  EXPECT_GE(Clock::now() - answered_at, std::chrono::milliseconds(4900));
}

struct PeerCloseCase {
  const char* name;
  std::string payload;
  std::string answer;
};

class PeerClose : public ::testing::TestWithParam<PeerCloseCase> {};

// Only the code is sent back: "bye" is dropped from the answer. A close without a code is answered
// with 1000, not with an empty payload.
TEST_P(PeerClose, IsAnsweredWithItsCode) {
  const auto& c = GetParam();
  RawPeer peer;
  peer.connection.send(client_frame(close_opcode, c.payload));
  auto frame = read_server_frame(peer.connection);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->opcode, close_opcode);
  EXPECT_EQ(frame->payload, c.answer);
  EXPECT_TRUE(peer.server.call([&] { return peer.handler->is_closing(); }));
  EXPECT_TRUE(peer.connection.wait_eof(std::chrono::seconds(4)));
  peer.connection.end();
  EXPECT_TRUE(peer.probe->log.wait_for_event("close", std::chrono::seconds(4)));
}

INSTANTIATE_TEST_SUITE_P(
    Codes, PeerClose,
    ::testing::Values(PeerCloseCase{"Normal", code_bytes(1000), code_bytes(1000)},
                      PeerCloseCase{"GoingAway", code_bytes(1001) + "bye", code_bytes(1001)},
                      PeerCloseCase{"Private", code_bytes(4321), code_bytes(4321)},
                      PeerCloseCase{"NoCode", "", code_bytes(1000)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WebSocketClose, PingIsAnsweredWithPong) {
  RawPeer peer;
  // 0x9 is a ping and 0xA a pong, which must return the same payload. 0x1 below is a text message,
  // to show that the ping did not disturb the stream.
  peer.connection.send(client_frame(0x9, "are you there"));
  auto frame = read_server_frame(peer.connection);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->opcode, 0xA);
  EXPECT_EQ(frame->payload, "are you there");
  // The connection carries on.
  peer.connection.send(client_frame(0x1, "still here"));
  EXPECT_TRUE(peer.probe->log.wait_for_event("text still here"));
}

struct SizeCase {
  const char* name;
  std::size_t size;
  bool delivered;
};

class MessageSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(MessageSize, OverTheLimitIsClosedWith1009) {
  const auto& c = GetParam();
  auto probe = std::make_shared<Probe>();
  // Shared with the callback, which holds its own copy of the pointer. The vector is filled while
  // the server handles messages, so the test reads it through server.call().
  auto sizes = std::make_shared<std::vector<std::size_t>>();
  probe->on_message = [sizes](web::WebSocketHandler&,
                              web::WebSocketMessage message) -> asio::awaitable<void> {
    sizes->push_back(message.data.size());
    co_return;
  };
  WebSocketTestServer server(scripted(probe));
  WebSocketClient client(server.port(), kChatTarget);
  try {
    client.send_binary(std::string(c.size, 'z'));
    client.send_text("after");
  } catch (const std::exception&) {
    // Over the limit the server may close while the message is still going out.
    EXPECT_FALSE(c.delivered);
  }
  if (c.delivered) {
    // Three entries: the opening and the two messages. "after" has 5 bytes, hence the second size,
    // and its arrival shows that the connection survived a message at the limit.
    ASSERT_TRUE(probe->log.wait_for(3));
    EXPECT_EQ(server.call([&] { return *sizes; }), (std::vector<std::size_t>{c.size, 5}));
    EXPECT_FALSE(client.closed());
  } else {
    EXPECT_TRUE(client.wait_closed(std::chrono::seconds(10)));
    EXPECT_EQ(client.close_code(), 1009);
    ASSERT_TRUE(probe->log.wait_for_event("close"));
    // Nothing of the oversized message reaches the handler, nor does the "after" that follows it.
    EXPECT_TRUE(server.call([&] { return sizes->empty(); }));
  }
}

// The limit is 10 * 1024 * 1024 = 10485760 bytes and is itself allowed; one byte more is refused.
INSTANTIATE_TEST_SUITE_P(Limit, MessageSize,
                         ::testing::Values(SizeCase{"AtTheLimit", 10485760, true},
                                           SizeCase{"OneOver", 10485761, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WebSocketClose, OversizedFrameHeaderIsRefusedBeforeItsPayload) {
  RawPeer peer;
  // The header announces 10485761 bytes, but only 12 follow. The server must decide from the
  // announced length, since the rest never comes and waiting for it would leave no close frame to
  // read.
  peer.connection.send(client_frame_header(0x1, 10485761) + "only a start");
  auto frame = read_server_frame(peer.connection);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->opcode, close_opcode);
  // Only the two code bytes are compared, so a reason may follow them.
  EXPECT_EQ(frame->payload.substr(0, 2), code_bytes(1009));
}

}  // namespace
}  // namespace selvod::test
