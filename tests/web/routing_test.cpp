// Route matching, handler defaults and error pages against a real server.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "../support/http_client.hpp"
#include "web/routes.hpp"
#include "web/server.hpp"

namespace {

using selvod::test::http_get;
using selvod::test::http_request;
using selvod::test::TestServer;
using namespace selvod::web;

// Answers with its route number and the groups it was given.
template <int N>
struct Tagged : RequestHandler {
  // Each group is preceded by "|", so an empty group stays visible: "route12||b" has two groups,
  // the first one empty, while "route6" has none.
  boost::asio::awaitable<void> get(std::vector<std::string> args) override {
    std::string text = "route" + std::to_string(N);
    for (const std::string& arg : args) text += "|" + arg;
    co_await finish(text);
  }
};

// Defines only the header hook, which the handlers derived from it inherit. The lower-case "utf-8"
// differs from the layer's own "UTF-8", so a test can tell which of the two set the Content-Type.
struct CorsHtml : RequestHandler {
  void set_default_headers() override {
    set_header("Access-Control-Allow-Origin", "*");
    set_header("Content-Type", "text/html; charset=utf-8");
  }
};

struct CorsPage : CorsHtml {
  boost::asio::awaitable<void> get(std::vector<std::string>) override { co_await finish("page"); }
};

// Sets headers of its own, then fails: its error page must not keep them.
struct FailingImage : CorsHtml {
  boost::asio::awaitable<void> get(std::vector<std::string>) override {
    set_header("Content-Type", "image/jpeg");
    set_header("X-Leftover", "1");
    set_status(201);
    write("half a body");
    // By now the status, two headers and part of a body are set but nothing has been finished, so
    // the layer can still replace all of it with a 500 page.
    throw std::runtime_error("broken item file");
    // Not reached, but it makes the function a coroutine. Without it the body would be a plain
    // function that throws when called instead of when awaited.
    co_return;
  }
};

struct Forbidden : RequestHandler {
  boost::asio::awaitable<void> get(std::vector<std::string>) override {
    throw HttpError(403);
    co_return;
  }
};

// Returns without finishing: the layer finishes for it.
struct Unfinished : RequestHandler {
  boost::asio::awaitable<void> get(std::vector<std::string>) override {
    set_header("X-Mine", "a");
    set_header("x-mine", "b");  // replaces, whatever the case
    write("one,");
    write("two");
    co_return;
  }
};

// Fails after its response went out: nothing more is sent and the
// connection stays usable.
struct FailsAfterFinish : RequestHandler {
  boost::asio::awaitable<void> get(std::vector<std::string>) override {
    co_await finish("done");
    // The 200 is already finished at this point, so the error can no longer turn into an error
    // page.
    throw std::runtime_error("visit record failed");
  }
};

struct HeaderInjection : RequestHandler {
  boost::asio::awaitable<void> get(std::vector<std::string>) override {
    // Written out as it is, this value would end its own header line and start a second one,
    // Set-Cookie.
    set_header("X-Bad", "a\r\nSet-Cookie: evil=1");
    co_await finish("never");
  }
};

// The order is part of the test. "/item/(.*)" also matches the info and desc paths, so it has to
// stay behind their routes. The dot in "/site.ico" is left unescaped and matches any character.
// The numbers are mere labels and may have gaps.
std::vector<Route> shop_like_routes() {
  return {
      page_route<Tagged<0>>("/itemids\\.json"),
      page_route<Tagged<1>>("/item/(\\w+)/info\\.json"),
      page_route<Tagged<2>>("/item/(\\w+)/desc"),
      page_route<Tagged<5>>("/item/(.*)"),
      page_route<Tagged<6>>("/"),
      page_route<Tagged<7>>("/site.ico"),
      page_route<Tagged<9>>("/support/(\\w+)"),
      page_route<Tagged<11>>("/selvod/license/?"),
      page_route<Tagged<12>>("/opt/(a)?(b)"),
      page_route<CorsPage>("/cors"),
      page_route<FailingImage>("/failing"),
      page_route<Forbidden>("/forbidden"),
      page_route<Unfinished>("/unfinished"),
      page_route<FailsAfterFinish>("/fails-after"),
      page_route<HeaderInjection>("/inject"),
      websocket_route<WebSocketHandler>("/ws/(.*)"),
  };
}

class Routing : public ::testing::Test {
 protected:
  TestServer server{shop_like_routes()};
};

TEST_F(Routing, FirstWholePathMatchWins) {
  struct Case {
    const char* target;
    int status;
    const char* body;  // expected body for 200
  };
  // A pattern has to cover the whole path: "/itemids.json/" fails on its last slash, and "/item"
  // fails for lack of one, while "/item/" matches with an empty group. An id with a character
  // outside \w, as in "a-1", passes over the desc route and lands in route 5 with "/desc" inside
  // the group.
  const Case cases[] = {
      {"/itemids.json", 200, "route0"},
      {"/itemidsXjson", 404, nullptr},
      {"/itemids.json/", 404, nullptr},
      {"/item/a01/info.json", 200, "route1|a01"},
      {"/item/a01/desc", 200, "route2|a01"},
      {"/item/a01/desc?x=1", 200, "route2|a01"},   // the query is not part of the path
      {"/item/a-1/desc", 200, "route5|a-1/desc"},  // not a word id: falls to the file route
      {"/item/%E5%95%86/desc", 200, "route5|\xE5\x95\x86/desc"},
      {"/item/a01/photo.jpg", 200, "route5|a01/photo.jpg"},
      {"/item/", 200, "route5|"},
      {"/item", 404, nullptr},
      {"/", 200, "route6"},
      {"/index.html", 404, nullptr},
      {"/site.ico", 200, "route7"},
      {"/site-ico", 200, "route7"},
      {"/support/ovi_ovi", 200, "route9|ovi_ovi"},
      {"/support/ovi_ovi/", 404, nullptr},
      {"/selvod/license", 200, "route11"},
      {"/selvod/license/", 200, "route11"},
      {"/selvod/license//", 404, nullptr},
      {"/opt/b", 200, "route12||b"},  // a group that took part in no match is empty
      {"/opt/ab", 200, "route12|a|b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const auto response = http_get(server.port(), c.target);
    EXPECT_EQ(response.status, c.status);
    // A null body means that only the status is compared, as in the 404 rows.
    if (c.body) {
      EXPECT_EQ(response.body, c.body);
    }
  }
}

TEST_F(Routing, GroupsArePercentDecodedAndMustBeUtf8) {
  struct Case {
    const char* target;
    int status;
    const char* body;
  };
  // Decoding works on bytes and the result must then be valid UTF-8. "%2F" gives a slash inside
  // the group, and "%zz" or a lone "%4" stays as text. The refused rows decode without trouble but
  // yield byte sequences that UTF-8 forbids, such as C0 AF, a two-byte form of "/".
  const Case cases[] = {
      {"/item/a%20b+c", 200, "route5|a b+c"},  // "+" stays "+"
      {"/item/%2e%2E%2Fx", 200, "route5|../x"},
      {"/item/%zz%4", 200, "route5|%zz%4"},  // not an escape: kept as it is
      {"/item/%E4%BD%A0%E5%A5%BD", 200, "route5|\xE4\xBD\xA0\xE5\xA5\xBD"},
      {"/item/%FF", 400, nullptr},
      {"/item/%C0%AF", 400, nullptr},        // overlong "/"
      {"/item/%ED%A0%80", 400, nullptr},     // a surrogate
      {"/item/%E4%BD", 400, nullptr},        // cut short
      {"/item/%F4%90%80%80", 400, nullptr},  // above U+10FFFF
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const auto response = http_get(server.port(), c.target);
    EXPECT_EQ(response.status, c.status);
    if (c.body) {
      EXPECT_EQ(response.body, c.body);
    }
    // The refusal must come as the layer's ordinary error page, not as the bare status line that a
    // malformed head gets.
    if (c.status == 400) {
      EXPECT_EQ(response.body,
                "<html><title>400: Bad Request</title><body>400: Bad Request</body></html>");
    }
  }
}

TEST_F(Routing, AWebSocketRouteRefusesAGroupThatIsNotUtf8) {
  // This is a plain GET without upgrade headers, yet the answer is the 400 for the bad group, so
  // the group is checked on WebSocket routes as well.
  const auto response = http_get(server.port(), "/ws/%FF");
  EXPECT_EQ(response.status, 400);
  EXPECT_EQ(response.body,
            "<html><title>400: Bad Request</title><body>400: Bad Request</body></html>");
}

TEST_F(Routing, ALongPathDoesNotExhaustTheMatcher) {
  // Long enough to exhaust the stack of a regex matcher that recurses for each character, yet
  // short enough to stay within the 65536 bytes allowed for a request head.
  const std::string long_name(60000, 'a');
  const auto response = http_get(server.port(), "/item/" + long_name);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "route5|" + long_name);
}

TEST_F(Routing, DefaultsOnAPlainPage) {
  const auto response = http_get(server.port(), "/");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.header("Server"), "selvod");
  EXPECT_EQ(response.header("Content-Type"), "text/html; charset=UTF-8");
  EXPECT_FALSE(response.has_header("Access-Control-Allow-Origin"));
  // The body is "route6", six bytes.
  EXPECT_EQ(response.header("Content-Length"), "6");
  // An HTTP date in GMT, e.g. "Mon, 21 Dec 2026 12:30:08 GMT".
  const std::string date = response.header("Date");
  // An assertion that stops the test, because substr(25) would throw on a shorter string and
  // date[3] needs at least four characters.
  ASSERT_EQ(date.size(), 29u) << date;
  EXPECT_EQ(date.substr(25), " GMT");
  EXPECT_EQ(date[3], ',');
}

TEST_F(Routing, HookRunsOnPagesAndOnTheirErrorPages) {
  const auto page = http_get(server.port(), "/cors");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.header("Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");

  const auto failed = http_get(server.port(), "/failing");
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(failed.body,
            "<html><title>500: Internal Server Error</title>"
            "<body>500: Internal Server Error</body></html>");
  // The error page carries the hook's two headers but neither image/jpeg nor X-Leftover, so the
  // handler's headers are dropped and the defaults are in force again.
  EXPECT_EQ(failed.header("Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(failed.header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_FALSE(failed.has_header("X-Leftover"));
  EXPECT_EQ(failed.header("Server"), "selvod");
  EXPECT_TRUE(failed.has_header("Date"));
}

TEST_F(Routing, MethodsOtherThanGetGet405WithTheHook) {
  // CorsPage overrides only get, so the other methods fall to the base class. The route did match,
  // which is why the hook's headers appear on the 405, unlike on a 404.
  for (const char* method : {"HEAD", "POST", "OPTIONS", "PUT", "DELETE", "PATCH"}) {
    SCOPED_TRACE(method);
    const auto response = http_request(server.port(), method, "/cors");
    EXPECT_EQ(response.status, 405);
    EXPECT_EQ(response.header("Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(response.header("Content-Type"), "text/html; charset=utf-8");
    const std::string page =
        "<html><title>405: Method Not Allowed</title><body>405: Method Not Allowed</body></html>";
    if (std::string(method) == "HEAD") {
      EXPECT_EQ(response.body, "");  // no body on HEAD, but its length
      // The length is that of the page a GET-like answer would carry, 87 bytes here, although none
      // of them are sent.
      EXPECT_EQ(response.header("Content-Length"), std::to_string(page.size()));
    } else {
      EXPECT_EQ(response.body, page);
    }
  }
}

TEST_F(Routing, NoRouteGives404WithoutAnyHook) {
  const auto response = http_get(server.port(), "/nothing/here");
  EXPECT_EQ(response.status, 404);
  EXPECT_EQ(response.body, "<html><title>404: Not Found</title><body>404: Not Found</body></html>");
  // No handler was chosen, so there is no hook to run, and the layer's own "UTF-8" spelling shows
  // that.
  EXPECT_EQ(response.header("Content-Type"), "text/html; charset=UTF-8");
  EXPECT_FALSE(response.has_header("Access-Control-Allow-Origin"));
  EXPECT_FALSE(response.has_header("Etag"));
}

TEST_F(Routing, HttpErrorCarriesItsStatus) {
  const auto response = http_get(server.port(), "/forbidden");
  // The status given to HttpError is used as it is, where the runtime_error of /failing becomes a
  // 500.
  EXPECT_EQ(response.status, 403);
  EXPECT_EQ(response.body, "<html><title>403: Forbidden</title><body>403: Forbidden</body></html>");
}

TEST_F(Routing, AGetThatReturnsIsFinishedForIt) {
  const auto response = http_get(server.port(), "/unfinished");
  EXPECT_EQ(response.status, 200);
  // The two writes are joined in order and sent as one body when the layer finishes the response.
  EXPECT_EQ(response.body, "one,two");
  EXPECT_EQ(response.header("X-Mine"), "b");
  int count = 0;
  // header() returns just the first match, so a repeated line needs a count. Names are compared
  // exactly here, which also shows that the first spelling, "X-Mine", is kept when "x-mine"
  // replaces the value.
  for (const auto& header : response.headers) count += header.first == "X-Mine" ? 1 : 0;
  EXPECT_EQ(count, 1);
}

TEST_F(Routing, AFailureAfterFinishSendsNothingMore) {
  selvod::test::HttpConnection connection(server.port());
  const auto first = connection.request("GET", "/fails-after");
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.body, "done");
  // The second request uses the same connection on purpose. If the late error had sent a 500 page,
  // it would be read here in place of "route6".
  const auto second = connection.request("GET", "/");
  EXPECT_EQ(second.status, 200);
  EXPECT_EQ(second.body, "route6");
}

TEST_F(Routing, HeaderValuesCannotCarryLineBreaks) {
  const auto response = http_get(server.port(), "/inject");
  // The whole response becomes a 500; the value is not cut or cleaned and sent on.
  EXPECT_EQ(response.status, 500);
  EXPECT_FALSE(response.has_header("Set-Cookie"));
}

TEST(RoutingTable, AnInvalidPatternNamesItself) {
  try {
    // The group lacks its closing parenthesis. The table has to throw while it is being built,
    // before any request, and the message must quote the pattern so that the faulty route can be
    // found among many.
    RouteTable application({page_route<Tagged<0>>("/item/(\\w+")});
    FAIL() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("/item/(\\w+"), std::string::npos) << error.what();
  }
}

}  // namespace
