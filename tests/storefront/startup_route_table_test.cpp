/*
 * Checks the route table that make_handlers builds: its patterns and their order, the kind of
 * target behind some of them, and which entry a path reaches. Order matters because the first full
 * match wins, and the file route's pattern also matches the narrower item paths. No server is
 * started; the tests match the patterns themselves.
 */
#include "storefront/route_table.hpp"

#include <gtest/gtest.h>

#include <boost/regex.hpp>

#include "storefront/store.hpp"

namespace selvod::storefront {
namespace {

// The factories return null pointers, which is enough here because no test sends a request through
// them.
ChatKinds all_chat_kinds() {
  return {[] { return std::shared_ptr<web::WebSocketHandler>(); },
          [] { return std::unique_ptr<web::RequestHandler>(); },
          [] { return std::shared_ptr<web::WebSocketHandler>(); }};
}

// The pattern of the first entry whose pattern matches the whole path, as the router does.
std::string first_match(const std::vector<web::Route>& routes, const std::string& path) {
  for (const web::Route& route : routes)
    if (boost::regex_match(path, boost::regex(route.pattern))) return route.pattern;
  return "no match";
}

// "/item/(.*)" has to come after the other item patterns, or it would take their requests and
// serve them as files.
TEST(RouteTable, ChatKindsAndFilesInTheirPlaces) {
  store().items_dir = "/shop/items";
  const auto routes = make_handlers(all_chat_kinds());
  std::vector<std::string> patterns;
  for (const auto& r : routes) patterns.push_back(r.pattern);
  EXPECT_EQ(patterns, (std::vector<std::string>{
                          R"(/itemids\.json)", R"(/item/(\w+)/info\.json)", R"(/item/(\w+)/desc)",
                          R"(/item/(\w+)/contact_qr_code\.jpg)", R"(/item/(\w+)/chat)",
                          "/item/(.*)", "/", "/site.ico", "/bottom_text", R"(/support/(\w+))",
                          R"(/support/(\w+)/qa)", "/selvod/license/?"}));
  EXPECT_TRUE(std::holds_alternative<web::WebSocketFactory>(routes[4].target));
  ASSERT_TRUE(std::holds_alternative<web::StaticFiles>(routes[5].target));
  EXPECT_EQ(std::get<web::StaticFiles>(routes[5].target).root, "/shop/items");
  EXPECT_TRUE(std::holds_alternative<web::RequestFactory>(routes[9].target));
  EXPECT_TRUE(std::holds_alternative<web::WebSocketFactory>(routes[10].target));
}

// The full table has 12 entries; without the three chat kinds 9 remain, and the file route moves
// up from index 5 to 4.
TEST(RouteTable, KindsNotGivenHaveNoEntry) {
  const auto routes = make_handlers({});
  ASSERT_EQ(routes.size(), 9u);
  EXPECT_EQ(routes[4].pattern, "/item/(.*)");
}

TEST(RouteTable, PathsReachTheirEntries) {
  const auto routes = make_handlers(all_chat_kinds());
  // A hyphen or a percent sign is not matched by \w, so /item/a-1/chat misses the chat pattern and
  // falls to the file route. Support paths have no such catch-all, so /support/a-b matches
  // nothing.
  const std::pair<const char*, const char*> cases[] = {
      {"/item/a01/chat", R"(/item/(\w+)/chat)"},
      {"/item/a01/photo.jpg", "/item/(.*)"},
      {"/item/a01/info.toml.txt", "/item/(.*)"},
      {"/item/", "/item/(.*)"},
      {"/item/a-1/chat", "/item/(.*)"},
      {"/item/%E8%8C%B6/chat", "/item/(.*)"},
      {"/item", "no match"},
      {"/support/ovi_ovi", R"(/support/(\w+))"},
      {"/support/ovi_ovi/qa", R"(/support/(\w+)/qa)"},
      {"/support/ovi_ovi/", "no match"},
      {"/support/a-b", "no match"},
      {"/index.html", "no match"},
  };
  for (const auto& [path, pattern] : cases) EXPECT_EQ(first_match(routes, path), pattern) << path;
}

}  // namespace
}  // namespace selvod::storefront
