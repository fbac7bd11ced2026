// Entity tags on 200 answers to GET, and the 304 they allow.
#include <gtest/gtest.h>

#include <string>

#include "../support/http_client.hpp"
#include "platform/digest.hpp"
#include "web/routes.hpp"
#include "web/server.hpp"

namespace {

using selvod::test::http_get;
using selvod::test::TestServer;
using namespace selvod::web;

// Sets no tag of its own, so the Etag seen on /plain is added by the layer from the body passed to
// finish().
struct Plain : RequestHandler {
  boost::asio::awaitable<void> get(std::vector<std::string>) override {
    co_await finish("hello etag");
  }
};

// A fixed page computes its tag once and sets it.
struct Fixed : RequestHandler {
  // The local static is filled on the first call, and C++ guards that first call between threads.
  // The returned reference stays valid for later requests.
  static const std::string& tag() {
    static const std::string value = entity_tag("fixed body");
    return value;
  }
  boost::asio::awaitable<void> get(std::vector<std::string>) override {
    set_header("Etag", tag());
    co_await finish("fixed body");
  }
};

struct OwnTag : RequestHandler {
  boost::asio::awaitable<void> get(std::vector<std::string>) override {
    // The quotes belong to the tag. The value is no hash of the body, so the test can tell that a
    // handler's own tag is left alone.
    set_header("Etag", "\"mine\"");
    co_await finish("whatever");
  }
};

struct Created : RequestHandler {
  boost::asio::awaitable<void> get(std::vector<std::string>) override {
    // A status other than 200, to show that the automatic tag depends on the status and not just
    // on the method.
    set_status(201);
    co_await finish("made");
  }
};

class EntityTags : public ::testing::Test {
 protected:
  TestServer server{{page_route<Plain>("/plain"), page_route<Fixed>("/fixed"),
                     page_route<OwnTag>("/own"), page_route<Created>("/created")}};
  // Expected tag of /plain: 40 hex digits between double quotes, 42 characters in all. The quotes
  // count in every comparison below.
  const std::string tag = "\"" + selvod::platform::sha1_hex("hello etag") + "\"";
};

TEST_F(EntityTags, A200GetCarriesTheSha1OfItsBody) {
  const auto response = http_get(server.port(), "/plain");
  EXPECT_EQ(response.header("Etag"), tag);
  EXPECT_EQ(http_get(server.port(), "/fixed").header("Etag"),
            "\"" + selvod::platform::sha1_hex("fixed body") + "\"");
  EXPECT_EQ(http_get(server.port(), "/own").header("Etag"), "\"mine\"");
  EXPECT_FALSE(http_get(server.port(), "/created").has_header("Etag"));
  EXPECT_FALSE(http_get(server.port(), "/missing").has_header("Etag"));
}

TEST_F(EntityTags, IfNoneMatchGives304WithoutBody) {
  struct Case {
    std::string if_none_match;
    int status;
  };
  const Case cases[] = {
      {tag, 304},
      {"*", 304},
      {"W/" + tag, 304},
      {"\"other\", " + tag, 304},
      {"\"other\",W/" + tag + " , \"third\"", 304},
      {"\"other\"", 200},
      {"", 200},
      {tag.substr(1, tag.size() - 2), 200},  // unquoted is another tag
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.if_none_match);
    const auto response = http_get(server.port(), "/plain", {{"If-None-Match", c.if_none_match}});
    EXPECT_EQ(response.status, c.status);
    // A 304 still names the tag it matched, but has no body.
    if (c.status == 304) {
      EXPECT_EQ(response.body, "");
      EXPECT_EQ(response.header("Etag"), tag);
    } else {
      EXPECT_EQ(response.body, "hello etag");
    }
  }
  // The comparison is weak: W/ is ignored, also against a tag the handler set itself.
  const auto own = http_get(server.port(), "/own", {{"If-None-Match", "W/\"mine\""}});
  EXPECT_EQ(own.status, 304);
}

TEST_F(EntityTags, A304KeepsTheConnectionInStep) {
  // Both requests share one connection. If the 304 sent body bytes or announced a body it does not
  // send, the second answer would be read from the wrong place.
  selvod::test::HttpConnection connection(server.port());
  EXPECT_EQ(connection.request("GET", "/plain", {{"If-None-Match", tag}}).status, 304);
  EXPECT_EQ(connection.request("GET", "/plain").body, "hello etag");
}

}  // namespace
