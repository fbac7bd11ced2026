// The whole route table on the sample shop: which route answers a path, where
// patterns overlap and the first match must win.
#include <gtest/gtest.h>

#include <string>

#include "../support/http_client.hpp"
#include "../support/shop_server.hpp"
#include "../support/temp_dir.hpp"
#include "../support/websocket_client.hpp"
#include "platform/utf8_path.hpp"

namespace selvod::test {
namespace {

std::string store_file(const ShopServer& shop, const std::string& relative) {
  return read_bytes(shop.root() / platform::path_from_utf8("商店配置/" + relative));
}

TEST(RouteTable, EachPathReachesItsRoute) {
  ShopServer shop;
  const std::string item_file = store_file(shop, "商品列表/a01/info.toml.txt");
  const std::string image = store_file(shop, "商品列表/a01/tea1.png");
  const std::string icon = store_file(shop, "商店图标.jpg");
  const std::string qr = store_file(shop, "店长二维码.jpg");
  // A WebSocket route answers a plain GET with 400, the item files a missing file with 404.
  const struct {
    const char* path;
    int status;
    std::string body = "";  // empty: not compared
    const char* content_type = "";
  } cases[] = {
      {"/itemids.json", 200, "", "text/html; charset=UTF-8"},
      {"/item/a01/info.json", 200, "", "text/html; charset=UTF-8"},
      {"/item/a01/info.toml.txt", 200, item_file, ""},  // the file itself, not the catalogue
      {"/item/a01/tea1.png", 200, image, "image/png"},
      {"/item/a01/contact_qr_code.jpg", 200, qr, "image/jpeg"},
      {"/item/zz/contact_qr_code.jpg", 200, qr, "image/jpeg"},
      {"/item/a01/chat", 400, "", ""},  // the chat, before the item files
      {"/item/a-1/chat", 404, "", ""},  // not an item id: the item files
      {"/item/a01/desc", 200, "", "text/html; charset=utf-8"},
      {"/item", 404, "", ""},
      {"/", 200, "", "text/html; charset=utf-8"},
      {"/index.html", 404, "", ""},
      {"/site.ico", 200, icon, "image/jpeg"},
      {"/site_ico", 200, icon, "image/jpeg"},  // the unescaped dot
      {"/bottom_text", 200, "", ""},
      {"/support/ovi_ovi", 200, "", "text/html; charset=utf-8"},
      {"/support/ovi_ovi/qa", 400, "", ""},  // the agent endpoint, not the agent page
      {"/support/ovi_ovi/", 404, "", ""},
      {"/support/a-b", 404, "", ""},
      {"/selvod/license", 200, "", "text/html; charset=utf-8"},
      {"/selvod/license/", 200, "", "text/html; charset=utf-8"},
  };
  for (const auto& c : cases) {
    const HttpResponse reply = http_get(shop.port(), c.path);
    EXPECT_EQ(reply.status, c.status) << c.path;
    if (!c.body.empty()) {
      EXPECT_EQ(reply.body, c.body) << c.path;
    }
    if (*c.content_type) {
      EXPECT_EQ(reply.header("content-type"), c.content_type) << c.path;
    }
  }
  EXPECT_NE(http_get(shop.port(), "/item/a01/info.json").body.find("\"id\": \"a01\""),
            std::string::npos);
}

TEST(RouteTable, TheChatEndpointsUpgrade) {
  ShopServer shop;
  WebSocketClient agent(shop.port(), "/support/ovi_ovi/qa");
  WebSocketClient visitor(shop.port(), "/item/a01/chat");
  visitor.send_text(R"({"type": "first_connect"})");
  const auto reply = visitor.read();
  ASSERT_TRUE(reply.has_value());
  EXPECT_NE(reply->data.find("\"dialog_index\": \"1\""), std::string::npos) << reply->data;
}

}  // namespace
}  // namespace selvod::test
