// The storefront pages through the real route table and the HTTP layer, on a
// temporary store folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "../support/http_client.hpp"
#include "../support/temp_store.hpp"
#include "formats/value.hpp"
#include "storefront/daily_log.hpp"
#include "storefront/item_catalogue.hpp"
#include "storefront/license_page.hpp"
#include "storefront/pages.hpp"
#include "storefront/shop_routes.hpp"
#include "storefront/store.hpp"
#include "web/request_handler.hpp"

namespace selvod::storefront {
namespace {

namespace fs = std::filesystem;
using test::http_get;
using test::http_request;

// The two types differ only in the case of the charset name. The tests compare them exactly, so a
// route that changes from one spelling to the other fails.
constexpr const char* kHtml = "text/html; charset=utf-8";
constexpr const char* kDefault = "text/html; charset=UTF-8";

// The same text fills both title and body: code 405 with "Method Not Allowed" gives "405: Method
// Not Allowed" twice.
std::string error_page(int code, const std::string& reason) {
  const std::string text = std::to_string(code) + ": " + reason;
  return "<html><title>" + text + "</title><body>" + text + "</body></html>";
}

// Binary mode keeps the "\r" at the end of each log line, which the visit test compares. A file
// that cannot be opened reads as an empty string.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class Pages : public ::testing::Test {
 protected:
  // The page texts and the config go into the store before shop_routes runs, because tags are
  // given once at start. Text set after that call could be served with a tag that no longer fits
  // it.
  void SetUp() override {
    Store& s = store();
    fs::create_directories(s.items_dir / "a01");
    fs::create_directories(s.logs_dir);
    // The price is written as "12.50" but /item/a01/info.json is expected to give "12.5", so this
    // value also covers how prices are rewritten.
    std::ofstream(s.items_dir / "a01" / "info.toml.txt", std::ios::binary)
        << "\"库存\" = 3\n\"价格\" = \"12.50\"\n";
    s.home_html = "<html>首页</html>\n";
    s.item_desc_html = "<html>商品</html>\n";
    s.bottom_html = "底边栏\n";
    // The length is given because the bytes hold a NUL: nine bytes in all, where the plain literal
    // would stop after the four before it.
    s.qr_code_bytes = std::string("\xff\xd8qr\0code", 9);
    s.site_ico_bytes = std::string("\xff\xd8icon", 6);
    s.config = {};
    s.config.append("商城名称", formats::Value("精品商城"));
    s.config.append("首页描述", formats::Value("精选优质商品，放心选购"));
    ShopRoutes r = shop_routes(s, catalogue_, log_);
    server_ = std::make_unique<test::TestServer>(
        std::vector<web::Route>{r.itemids_json, r.item_info, r.item_desc, r.item_contact_qr_code,
                                r.item_files, r.home, r.site_ico, r.bottom_text, r.license});
  }
  // Stops the server thread while the folder, log and catalogue that its routes use still exist.
  void TearDown() override { server_.reset(); }
  std::uint16_t port() const { return server_->port(); }

  // Gathers only visit records, so other log lines do not disturb the counts. Lines are split at
  // "\n", which leaves the "\r" of each line end in the record. Within one file the records keep
  // the order in which they were written.
  std::vector<std::string> log_records() {
    std::vector<std::string> records;
    for (const auto& entry : fs::directory_iterator(store().logs_dir)) {
      std::istringstream lines(read_all(entry.path()));
      for (std::string line; std::getline(lines, line);)
        if (line.find("|浏览商品|") != std::string::npos) records.push_back(line);
    }
    return records;
  }

  Store& store() { return folder_.store; }

  // The order of these members matters: log_ and catalogue_ are initialised from folder_, so it
  // must come first. server_ comes last and would be destroyed first.
  test::TempStore folder_;
  Logger& log_ = folder_.log;
  ItemCatalogue catalogue_{folder_.store.items_dir};
  std::unique_ptr<test::TestServer> server_;
};

struct RouteCase {
  std::string target;
  std::string body;
  std::string content_type;
};

// Some cases name items that do not exist and still expect 200, because the description page and
// the QR code are the same for every id. The cases with a query string expect the same body as
// those without one.
TEST_F(Pages, EachRouteAnswersWithItsBodyAndHeaders) {
  const std::string license(license_page());
  const std::string qr = store().qr_code_bytes;
  const std::vector<RouteCase> cases = {
      {"/", store().home_html, kHtml},
      {"/?a=1", store().home_html, kHtml},
      {"/item/a01/desc", store().item_desc_html, kHtml},
      {"/item/nothing_here/desc", store().item_desc_html, kHtml},
      {"/selvod/license", license, kHtml},
      {"/selvod/license/", license, kHtml},
      {"/bottom_text", store().bottom_html, kDefault},
      {"/itemids.json",
       R"({"ids": ["a01"], "title": "精品商城", "page_desc": "精选优质商品，放心选购"})", kDefault},
      {"/itemids.json?x=1&y",
       R"({"ids": ["a01"], "title": "精品商城", "page_desc": "精选优质商品，放心选购"})", kDefault},
      {"/item/a01/info.json",
       R"({"库存": 3, "价格": "12.5", "id": "a01", "详情": "", "自动回复": []})", kDefault},
      {"/item/a01/contact_qr_code.jpg", qr, "image/jpeg"},
      {"/item/no_such_item/contact_qr_code.jpg", qr, "image/jpeg"},
      {"/site.ico", store().site_ico_bytes, "image/jpeg"},
  };
  for (const RouteCase& c : cases) {
    SCOPED_TRACE(c.target);
    const test::HttpResponse r = http_get(port(), c.target);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, c.body);
    EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(r.header("Content-Type"), c.content_type);
    // Tags given once at start equal those the layer computes for other bodies.
    EXPECT_EQ(r.header("Etag"), web::entity_tag(c.body));
  }
}

// The tag must stay the same between two plain requests, or a client could never get the 304 that
// the third request expects.
TEST_F(Pages, ConditionalGetOfTheHomePage) {
  const test::HttpResponse first = http_get(port(), "/");
  const test::HttpResponse second = http_get(port(), "/");
  EXPECT_EQ(first.header("Etag"), second.header("Etag"));
  const test::HttpResponse again = http_get(port(), "/", {{"If-None-Match", first.header("Etag")}});
  EXPECT_EQ(again.status, 304);
  EXPECT_EQ(again.body, "");
}

TEST_F(Pages, OtherMethodsGetTheBasesHeadersOn405) {
  struct MethodCase {
    std::string target, content_type;
  };
  // The image routes expect the default type here although their GET answers image/jpeg, since a
  // 405 carries an HTML error page. The HTML pages keep their own spelling of the charset even on
  // a 405.
  const std::vector<MethodCase> targets = {
      {"/", kHtml},
      {"/selvod/license", kHtml},
      {"/item/a01/desc", kHtml},
      {"/itemids.json", kDefault},
      {"/site.ico", kDefault},
      {"/item/a01/contact_qr_code.jpg", kDefault},
  };
  for (const MethodCase& t : targets) {
    for (const char* method : {"HEAD", "POST", "OPTIONS"}) {
      SCOPED_TRACE(std::string(method) + " " + t.target);
      const test::HttpResponse r = http_request(port(), method, t.target);
      EXPECT_EQ(r.status, 405);
      EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "*");
      EXPECT_EQ(r.header("Content-Type"), t.content_type);
      // The client does not read a body for HEAD, so there is nothing to compare with the error
      // page.
      if (std::string(method) != "HEAD") {
        EXPECT_EQ(r.body, error_page(405, "Method Not Allowed"));
      }
    }
  }
  // An item page answered 405 is no visit.
  EXPECT_TRUE(log_records().empty());
}

TEST_F(Pages, FailuresAnswer500WithTheBasesHeaders) {
  // Two kinds of failure are covered: "missing" has no folder at all, while "bad" has an info file
  // with a bare integer price and no 库存 entry.
  fs::create_directories(store().items_dir / "bad");
  std::ofstream(store().items_dir / "bad" / "info.toml.txt") << "\"价格\" = 1\n";
  for (const char* target : {"/item/missing/info.json", "/item/bad/info.json"}) {
    SCOPED_TRACE(target);
    const test::HttpResponse r = http_get(port(), target);
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, error_page(500, "Internal Server Error"));
    EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(r.header("Content-Type"), kDefault);
  }
  // With the whole items folder gone the list must fail. A folder that exists but is empty is a
  // different case and gives an empty list.
  fs::remove_all(store().items_dir);
  const test::HttpResponse r = http_get(port(), "/itemids.json");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "*");
}

// The 200 case matters most here: a plain file from an item folder is served without the header,
// so the header belongs to the page routes and not to every successful answer.
TEST_F(Pages, PathsOutsideThePagesCarryNoCorsHeader) {
  const std::vector<std::pair<std::string, int>> cases = {
      {"/nope", 404}, {"/item/a01/info.toml.txt", 200}, {"/item/a01/absent.png", 404}};
  for (const auto& [target, status] : cases) {
    SCOPED_TRACE(target);
    const test::HttpResponse r = http_get(port(), target);
    EXPECT_EQ(r.status, status);
    EXPECT_FALSE(r.has_header("Access-Control-Allow-Origin"));
  }
}

TEST_F(Pages, ItemListShowsEveryEntryInDirectoryOrder) {
  const fs::path& dir = store().items_dir;
  fs::create_directories(dir / ".hidden");
  fs::create_directories(dir / "茶具");
  std::ofstream(dir / "notes.txt") << "x";
  std::string expected = "{\"ids\": [";
  bool first = true;
  // The order of a directory walk is unspecified, so the expected list is built from a walk of the
  // same unchanged folder. It includes the hidden folder and the plain file notes.txt beside the
  // real items.
  for (const auto& entry : fs::directory_iterator(dir)) {
    // The separator goes before each name but the first, so two names give "a", "b" with no
    // trailing comma.
    expected += (first ? "\"" : ", \"") + entry.path().filename().string() + "\"";
    first = false;
  }
  expected += R"(], "title": "精品商城", "page_desc": "精选优质商品，放心选购"})";
  EXPECT_EQ(http_get(port(), "/itemids.json").body, expected);

  // Emptied, it lists nothing; a name that is not UTF-8 answers 500 and breaks nothing.
  fs::remove_all(dir);
  // The folder is made again because a missing one answers 500 instead of an empty list.
  fs::create_directories(dir);
  EXPECT_EQ(http_get(port(), "/itemids.json").body,
            R"({"ids": [], "title": "精品商城", "page_desc": "精选优质商品，放心选购"})");
  std::ofstream(dir / std::string("\xff\xfe")) << "x";
  EXPECT_EQ(http_get(port(), "/itemids.json").status, 500);
  EXPECT_EQ(http_get(port(), "/").status, 200);
}

TEST_F(Pages, ItemPageRecordsEachVisit) {
  // The record follows the answer; the next answer on the connection comes after it.
  test::HttpConnection connection(port());
  const test::HttpResponse page = connection.request("GET", "/item/zz_9/desc");
  ASSERT_EQ(page.status, 200);
  // The tag from the zz_9 page also fits a01, as both get the same body. The 304 that results must
  // still count as a visit.
  const test::HttpResponse cached =
      connection.request("GET", "/item/a01/desc", {{"If-None-Match", page.header("Etag")}});
  EXPECT_EQ(cached.status, 304);
  // This request is there for its timing: once it is answered, the record of the visit before it
  // has been written and the log can be read.
  connection.request("GET", "/bottom_text");
  const std::vector<std::string> records = log_records();
  ASSERT_EQ(records.size(), 2u);
  // The first 15 characters are the time, in the form 20261221_090807 (8 + 1 + 6), and are skipped
  // because they change from run to run.
  EXPECT_EQ(records[0].substr(15), "|浏览商品|zz_9\r");
  EXPECT_EQ(records[1].substr(15), "|浏览商品|a01\r");
}

TEST_F(Pages, FailingVisitRecordSendsNothingMore) {
  // A plain file takes the place of the log folder, so the log has nowhere to write the visit.
  fs::remove_all(store().logs_dir);
  std::ofstream(store().logs_dir) << "not a folder";
  // The log is reopened through the server and not directly from here, because the routes that
  // write to it run on the server's thread.
  server_->on_loop([this] { log_.open(store().logs_dir); });
  test::HttpConnection connection(port());
  const test::HttpResponse page = connection.request("GET", "/item/a01/desc");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body, store().item_desc_html);
  // The connection carries on with the next request, no stray bytes before it.
  const test::HttpResponse next = connection.request("GET", "/bottom_text");
  EXPECT_EQ(next.status, 200);
  EXPECT_EQ(next.body, store().bottom_html);
}

}  // namespace
}  // namespace selvod::storefront
