// WebSocket routes reached through the HTTP server's route table.
#include <gtest/gtest.h>

#include <string>

#include "../support/http_client.hpp"
#include "../support/websocket_client.hpp"
#include "web/routes.hpp"
#include "web/server.hpp"

namespace {

using namespace selvod::web;

struct Echo : WebSocketHandler {
  // at(0) relies on the route having a group and throws when there is none. The greeting goes out
  // as soon as the socket opens, so a client reads it before any echo.
  boost::asio::awaitable<void> open(std::vector<std::string> args) override {
    co_await write_message("open:" + args.at(0));
  }
  boost::asio::awaitable<void> on_message(WebSocketMessage message) override {
    co_await write_message("echo:" + message.data);
  }
};

struct Page : RequestHandler {
  boost::asio::awaitable<void> get(std::vector<std::string>) override { co_await finish("page"); }
};

class UpgradeRoutes : public ::testing::Test {
 protected:
  // The chat route must come first: "/item/(.*)" also matches "/item/a01/chat" and would answer it
  // as a page.
  selvod::test::TestServer server{
      {websocket_route<Echo>("/item/(\\w+)/chat"), page_route<Page>("/item/(.*)")}};
};

TEST_F(UpgradeRoutes, TheRouteUpgradesWithItsDecodedGroup) {
  selvod::test::WebSocketClient client(server.port(), "/item/a01/chat");
  // This first message has to be taken off before the echo, or the later read would return it
  // instead.
  auto opened = client.read();
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->data, "open:a01");
  client.send_text("你好");
  auto echoed = client.read();
  ASSERT_TRUE(echoed);
  EXPECT_EQ(echoed->data, "echo:你好");
}

TEST_F(UpgradeRoutes, APlainGetIsRefusedByTheEndpointNotServedAsAPage) {
  selvod::test::HttpConnection connection(server.port());
  const auto refused = connection.request("GET", "/item/a01/chat");
  EXPECT_EQ(refused.status, 400);
  // A refused upgrade does not fall through to the next matching route, which would have answered
  // 200 with "page".
  EXPECT_NE(refused.body, "page");
  // Fatal, because the next request uses this same connection and could not succeed on a closed
  // one.
  ASSERT_TRUE(refused.keep_alive());
  // The connection goes on carrying HTTP.
  EXPECT_EQ(connection.request("GET", "/item/a01/photo.jpg").body, "page");
}

}  // namespace
