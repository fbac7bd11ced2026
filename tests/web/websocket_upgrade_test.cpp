// The upgrade of a request on a WebSocket route: refusals, their order and
// form, and what an accepted upgrade answers.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../support/websocket_client.hpp"
#include "websocket_fixture.hpp"

namespace selvod::test {
namespace {

// Sends handwritten upgrade requests to a real test server and checks the HTTP answers, then
// whether a handler opened. Most cases come from a table that UpgradeAnswer runs, with a new
// server and a new connection for each row. The header pieces end in CRLF so that they can be
// joined in any combination, and the request gets its closing blank line when it is sent. The
// separate tests cover what one request cannot show: reuse of a connection after a refusal, a
// failing factory, and frames sent together with the request.
constexpr const char* good_key = "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
constexpr const char* good_version = "Sec-WebSocket-Version: 13\r\n";
constexpr const char* good_upgrade = "Upgrade: websocket\r\nConnection: Upgrade\r\n";

// One row of the table. `name` becomes part of the test's name, so it must be unique and made of
// characters GoogleTest accepts there.
struct UpgradeCase {
  const char* name;
  std::string method;
  std::string headers;  // after the Host header
  int status;
};

class UpgradeAnswer : public ::testing::TestWithParam<UpgradeCase> {
 protected:
  // Must stay above `server_`: members are initialised in order of declaration, and the server's
  // factory takes a copy of this pointer.
  std::shared_ptr<Probe> probe_ = std::make_shared<Probe>();
  WebSocketTestServer server_{scripted(probe_)};
};

TEST_P(UpgradeAnswer, HasTheExpectedStatus) {
  const auto& c = GetParam();
  RawConnection connection(server_.port());
  // The Host header is fixed and does not follow the server's real port. The Origin values in the
  // table are matched against this header, so they can be written as constants.
  connection.send(c.method + " /item/a/chat HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n" + c.headers +
                  "\r\n");
  // A HEAD answer can announce a Content-Length with no body behind it, so the reader has to know
  // the method to tell where the reply ends.
  auto reply = connection.read_reply(c.method == "HEAD");
  EXPECT_EQ(reply.status, c.status) << reply.body;
  // What follows describes refusals; an accepted upgrade opens a handler, and the empty log
  // expected at the end would not hold.
  if (c.status == 101) return;
  EXPECT_EQ(reply.headers["content-type"], "text/html; charset=UTF-8");
  EXPECT_EQ(reply.headers["server"], "selvod");
  EXPECT_FALSE(reply.headers["date"].empty());
  EXPECT_FALSE(reply.headers["content-length"].empty());
  if (c.status == 426) {
    EXPECT_EQ(reply.headers["sec-websocket-version"], "13");
  }
  if (c.status == 403) {
    EXPECT_EQ(reply.body, "Cross origin websockets not allowed");
  }
  if (c.method == "HEAD") {
    // On a kept connection, stray body bytes would be taken for the start of the next reply.
    EXPECT_TRUE(connection.read_bytes(1, std::chrono::milliseconds(200)).empty())
        << "a body after the head of a HEAD answer";
  }
  EXPECT_TRUE(probe_->log.events().empty()) << "a refused upgrade opened";
}

// `left_out` must occur in the full set exactly as written, or erase() throws std::out_of_range.
// all_but(good_version), for instance, leaves the Upgrade, Connection and key lines.
std::string all_but(const std::string& left_out) {
  std::string headers = std::string(good_upgrade) + good_version + good_key;
  auto at = headers.find(left_out);
  return headers.erase(at, left_out.size());
}

// The complete set that a GET upgrades with; rows add an Origin to it or change the method.
const std::string full = std::string(good_upgrade) + good_version + good_key;

INSTANTIATE_TEST_SUITE_P(
    Requests, UpgradeAnswer,
    ::testing::Values(
        UpgradeCase{"PlainGet", "GET", "", 400},
        UpgradeCase{"NoUpgradeHeader", "GET", all_but("Upgrade: websocket\r\n"), 400},
        UpgradeCase{
            "UpgradeToOther", "GET",
            "Upgrade: h2c\r\nConnection: Upgrade\r\n" + std::string(good_version) + good_key, 400},
        UpgradeCase{
            "UpgradeInOtherCase", "GET",
            "Upgrade: WebSocket\r\nConnection: Upgrade\r\n" + std::string(good_version) + good_key,
            101},
        UpgradeCase{"ConnectionWithoutUpgrade", "GET",
                    "Upgrade: websocket\r\nConnection: keep-alive\r\n" + std::string(good_version) +
                        good_key,
                    400},
        UpgradeCase{"ConnectionTokenList", "GET",
                    "Upgrade: websocket\r\nConnection: keep-alive, UPGRADE\r\n" +
                        std::string(good_version) + good_key,
                    101},
        UpgradeCase{"NoVersion", "GET", all_but(good_version), 426},
        UpgradeCase{"OldVersion", "GET",
                    std::string(good_upgrade) + "Sec-WebSocket-Version: 8\r\n" + good_key, 426},
        UpgradeCase{"NoKey", "GET", all_but(good_key), 400},
        UpgradeCase{"ShortKey", "GET",
                    std::string(good_upgrade) + good_version + "Sec-WebSocket-Key: abc\r\n", 400},
        UpgradeCase{"NoOrigin", "GET", full, 101},
        UpgradeCase{"SameOriginOtherCase", "GET", full + "Origin: http://127.0.0.1:8080\r\n", 101},
        UpgradeCase{"SameOriginWithPath", "GET", full + "Origin: https://127.0.0.1:8080/x\r\n",
                    101},
        UpgradeCase{"OtherHost", "GET", full + "Origin: http://shop.example:8080\r\n", 403},
        UpgradeCase{"OtherPort", "GET", full + "Origin: http://127.0.0.1\r\n", 403},
        UpgradeCase{"NullOrigin", "GET", full + "Origin: null\r\n", 403},
        // The checks run in order: the origin before the version and the key,
        // the Upgrade and Connection headers before the origin.
        UpgradeCase{"OriginBeforeVersion", "GET",
                    std::string(good_upgrade) + good_key + "Origin: http://shop.example\r\n", 403},
        UpgradeCase{"UpgradeBeforeOrigin", "GET",
                    std::string("Connection: Upgrade\r\n") + good_version + good_key +
                        "Origin: http://shop.example\r\n",
                    400},
        UpgradeCase{"VersionBeforeKey", "GET", std::string(good_upgrade), 426},
        UpgradeCase{"Post", "POST", full, 405}, UpgradeCase{"Head", "HEAD", full, 405}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WebSocketUpgrade, RefusalKeepsTheConnectionForTheNextRequest) {
  auto probe = std::make_shared<Probe>();
  WebSocketTestServer server(scripted(probe));
  RawConnection connection(server.port());
  // HTTP/1.1 keeps a connection open unless told otherwise, so this refusal must leave the stream
  // ready for another request.
  connection.send("GET /item/group/chat HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  EXPECT_EQ(connection.read_reply().status, 400);
  // The same connection then upgrades.
  EXPECT_EQ(connection.upgrade(kChatTarget).status, 101);
  ASSERT_TRUE(probe->log.wait_for(1));

  RawConnection closing(server.port());
  closing.send("GET /item/group/chat HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(closing.read_reply().status, 400);
  // With "Connection: close" the same refusal must be followed by the end of the stream.
  EXPECT_TRUE(closing.wait_eof(std::chrono::seconds(5)));
}

TEST(WebSocketUpgrade, AcceptsWithoutSubprotocolOrCompression) {
  auto probe = std::make_shared<Probe>();
  WebSocketTestServer server(scripted(probe));
  RawConnection connection(server.port());
  // The client offers both, and the server may decline by leaving them out of its answer. Naming
  // one would commit it to using it.
  auto reply = connection.upgrade(kChatTarget,
                                  "Sec-WebSocket-Protocol: chat, superchat\r\n"
                                  "Sec-WebSocket-Extensions: permessage-deflate\r\n");
  EXPECT_EQ(reply.status, 101);
  // The protocol derives this value from the client's key, so a constant works here only while
  // upgrade() sends the same key.
  EXPECT_EQ(reply.headers["sec-websocket-accept"], "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
  EXPECT_EQ(reply.headers["server"], "selvod");
  // count() tells an absent header from an empty one, which a lookup with [] would not.
  EXPECT_EQ(reply.headers.count("sec-websocket-protocol"), 0u);
  EXPECT_EQ(reply.headers.count("sec-websocket-extensions"), 0u);
}

TEST(WebSocketUpgrade, BrowserClientWithMatchingOriginConnects) {
  auto probe = std::make_shared<Probe>();
  WebSocketTestServer server(scripted(probe));
  // The origin needs the server's actual port, since a differing port counts as another origin.
  std::string host = "127.0.0.1:" + std::to_string(server.port());
  WebSocketClient same(server.port(), kChatTarget, "http://" + host);
  ASSERT_TRUE(probe->log.wait_for(1));
  // The handshake happens in the constructor, so a refused origin shows as an exception from it.
  EXPECT_THROW(WebSocketClient(server.port(), kChatTarget, "http://elsewhere.example"),
               std::exception);
}

TEST(WebSocketUpgrade, FailingHandlerFactoryAnswers500) {
  // The return type is spelled out because a lambda that only throws would be deduced to return
  // void and would not fit the factory type.
  WebSocketTestServer server(
      []() -> std::shared_ptr<web::WebSocketHandler> { throw std::runtime_error("no handler"); });
  RawConnection connection(server.port());
  auto reply = connection.upgrade(kChatTarget);
  // A 500 is still possible because the factory runs before the 101 is sent.
  EXPECT_EQ(reply.status, 500);
  // The body is the general error page; the exception's text, "no handler", does not reach the
  // client.
  EXPECT_EQ(reply.body,
            "<html><title>500: Internal Server Error</title>"
            "<body>500: Internal Server Error</body></html>");
}

TEST(WebSocketUpgrade, FramesRightBehindTheHeadAreNotLost) {
  auto probe = std::make_shared<Probe>();
  WebSocketTestServer server(scripted(probe));
  RawConnection connection(server.port());
  // Large enough that part of it is read with the head, whatever the chunking.
  std::string big(3000, 'b');
  // The three text frames are passed along with the request. Bytes already read past the head must
  // be parsed before anything read later from the socket, or "early" would be lost or `big` would
  // be cut.
  auto reply = connection.upgrade(
      kChatTarget, {},
      client_frame(0x1, "early") + client_frame(0x1, big) + client_frame(0x1, "bird"));
  EXPECT_EQ(reply.status, 101);
  // Four events: the open and three messages.
  ASSERT_TRUE(probe->log.wait_for(4));
  EXPECT_EQ(probe->log.events(),
            (std::vector<std::string>{"open group", "text early", "text " + big, "text bird"}));
}

}  // namespace
}  // namespace selvod::test
