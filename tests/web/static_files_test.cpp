// The static-file handler over a temporary root folder.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "../support/http_client.hpp"
#include "../support/temp_dir.hpp"
#include "platform/digest.hpp"
#include "web/routes.hpp"
#include "web/server.hpp"

namespace {

namespace fs = std::filesystem;
using selvod::test::http_get;
using selvod::test::http_request;
using selvod::test::TempDir;
using selvod::test::TestServer;
using namespace selvod::web;

// 2021-06-01 08:30:15 UTC
constexpr std::int64_t kFileTime = 1622536215;
// The same instant as kFileTime in HTTP date form, so the two must change together. The date cases
// of NotModifiedByTagOrByDate lie one second to either side of it and depend on it as well.
constexpr const char* kFileDate = "Tue, 01 Jun 2021 08:30:15 GMT";

// The epoch of file_clock is left to the implementation, so Unix seconds go through sys_seconds
// and from_sys rather than straight into a file time. Whole seconds suffice because HTTP dates
// carry no fraction.
void set_time(const fs::path& file, std::int64_t unix_seconds) {
  const std::chrono::sys_seconds when{std::chrono::seconds(unix_seconds)};
  fs::last_write_time(file, std::chrono::file_clock::from_sys(when));
}

// The byte at offset i is the last digit of i, so a slice shows where it was cut: five bytes from
// offset 995 read "56789". A shift by a multiple of ten looks the same, which is why the range
// test compares Content-Range too.
std::string digits(std::size_t size) {
  std::string text(size, '0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('0' + i % 10);
  return text;
}

// GoogleTest builds a new fixture for each test, so files that one test adds or replaces are not
// seen by the next.
class StaticFiles : public ::testing::Test {
 protected:
  StaticFiles() {
    // Lies beside "items", the root given to the static route, and not below it. Its text in a
    // response therefore shows that a request reached outside that folder.
    dir.write("secret.txt", "outside the root");
    dir.write("items/a01/photo.jpg", "jpeg bytes");
    set_time(dir.write("items/a01/info.toml.txt", "\"库存\" = 5\n"), kFileTime);
    dir.write("items/a01/sub/deep.txt", "deep");
    dir.write("items/商品/图片.png", "png");
    dir.write("items/n.bin", digits(1000));
  }
  std::uint16_t port() { return server.port(); }

  // Must be declared before the server: the route list reads dir.path() while the server is being
  // built, and reverse destruction ends the server before the folder object.
  TempDir dir;
  TestServer server{
      {page_route<RequestHandler>("/page"), static_route("/item/(.*)", dir.path() / "items")}};
};

TEST_F(StaticFiles, ServesAFileWithItsValidators) {
  const auto response = http_get(port(), "/item/a01/info.toml.txt");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "\"库存\" = 5\n");
  // The quotes belong to the header value; between them stands the SHA-512 of the content in hex.
  EXPECT_EQ(response.header("Etag"), "\"" + selvod::platform::sha512_hex(response.body) + "\"");
  EXPECT_EQ(response.header("Last-Modified"), kFileDate);
  EXPECT_EQ(response.header("Accept-Ranges"), "bytes");
  EXPECT_EQ(response.header("Content-Type"), "text/plain");
  EXPECT_EQ(response.header("Server"), "selvod");
  EXPECT_FALSE(response.has_header("Expires"));
  EXPECT_FALSE(response.has_header("Cache-Control"));
  EXPECT_FALSE(response.has_header("Access-Control-Allow-Origin"));

  // The percent-encoded UTF-8 bytes of 商品/图片.png; the handler has to decode them to find the file.
  const auto chinese = http_get(port(), "/item/%E5%95%86%E5%93%81/%E5%9B%BE%E7%89%87.png");
  EXPECT_EQ(chinese.status, 200);
  EXPECT_EQ(chinese.body, "png");
  EXPECT_EQ(chinese.header("Content-Type"), "image/png");
}

// A few extensions across the table (its first and last entries among them, where a
// broken search shows first), case, and the fallback for unknown or missing ones.
TEST_F(StaticFiles, ContentTypeFollowsTheExtension) {
  // Only the part after the last dot counts, so "x.tar.gz" gets the gzip type. "x." has a dot with
  // nothing after it and falls back like a name without one.
  const std::pair<const char*, const char*> cases[] = {
      {"x.aac", "audio/aac"},
      {"x.zip", "application/zip"},
      {"x.jpg", "image/jpeg"},
      {"x.JPEG", "image/jpeg"},
      {"x.Svg", "image/svg+xml"},
      {"x.html", "text/html"},
      {"x.js", "text/javascript"},
      {"x.tar.gz", "application/gzip"},
      {"x.weird", "application/octet-stream"},
      {"x.zzz", "application/octet-stream"},
      {"noextension", "application/octet-stream"},
      {"x.", "application/octet-stream"},
  };
  for (const auto& [name, type] : cases) {
    SCOPED_TRACE(name);
    // Written while the server is already running, so the handler has to find files that were not
    // there when its route was made.
    dir.write(std::string("items/types/") + name, "x");
    const auto response = http_get(port(), std::string("/item/types/") + name);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.header("Content-Type"), type);
  }
}

TEST_F(StaticFiles, FoldersAreRefusedAndMissingFilesAreNotFound) {
  struct Case {
    const char* target;
    int status;
  };
  // An existing folder gives 403 with or without the final slash. A slash after a file name asks
  // for a folder that does not exist, hence 404 for "photo.jpg/".
  const Case cases[] = {
      {"/item/", 403},
      {"/item/a01", 403},
      {"/item/a01/", 403},
      {"/item/a01/sub", 403},
      {"/item/nothing.jpg", 404},
      {"/item/a01/none/x", 404},
      {"/item/a01/photo.jpg/", 404},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const auto response = http_get(port(), c.target);
    EXPECT_EQ(response.status, c.status);
    EXPECT_FALSE(response.has_header("Access-Control-Allow-Origin"));
    EXPECT_FALSE(response.has_header("Etag"));
    EXPECT_EQ(response.header("Accept-Ranges"), "bytes");
    const std::string line =
        std::to_string(c.status) + (c.status == 403 ? ": Forbidden" : ": Not Found");
    EXPECT_EQ(response.body, "<html><title>" + line + "</title><body>" + line + "</body></html>");
  }
}

TEST_F(StaticFiles, ThePathNeverLeavesTheRoot) {
  struct Case {
    const char* target;
    int status;
  };
  // The escapes are decoded before the path is judged, so "%2e%2e" counts as "..". In
  // "/item//etc/passwd" the route's group is "/etc/passwd", an absolute path, while a double slash
  // further in, as in "a01//photo.jpg", is harmless. What counts is where the path ends up:
  // "a01/sub/../photo.jpg" climbs one level but stays below the root, "a01/../../secret.txt"
  // climbs one too many.
  const Case cases[] = {
      {"/item/../secret.txt", 403},
      {"/item/%2e%2e/secret.txt", 403},
      {"/item/%2E%2E%2Fsecret.txt", 403},
      {"/item/..%2f..%2fetc%2fpasswd", 403},
      {"/item/a01/../../secret.txt", 403},
      {"/item/a01/sub/../../../secret.txt", 403},
      {"/item/..", 403},
      {"/item//etc/passwd", 403},  // absolute
      {"/item/%2Fetc%2Fpasswd", 403},
      {"/item/a01/photo.jpg%00.txt", 403},  // NUL
      {"/item/%00", 403},
      {"/item/..%5Csecret.txt", 404},  // a backslash is a name character here
      {"/item/a01%5C..%5C..%5Csecret.txt", 404},
      {"/item/a01/sub/../photo.jpg", 200},  // stays inside
      {"/item/./a01/./photo.jpg", 200},
      {"/item/a01//photo.jpg", 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const auto response = http_get(port(), c.target);
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.body.find("outside the root"), std::string::npos);
  }
}

TEST_F(StaticFiles, LinksInsideTheRootAreFollowed) {
  // The link points to the folder above the root, so the target reaches secret.txt without any
  // "..". Path text that climbs out is refused, but a link found on the way is followed.
  fs::create_directory_symlink(dir.path(), dir.path() / "items" / "linked");
  const auto response = http_get(port(), "/item/linked/secret.txt");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "outside the root");
}

TEST_F(StaticFiles, HeadAndOtherMethods) {
  const auto head = http_request(port(), "HEAD", "/item/n.bin");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
  // The length a GET would send, although no body follows.
  EXPECT_EQ(head.header("Content-Length"), "1000");
  EXPECT_EQ(head.header("Etag"), "\"" + selvod::platform::sha512_hex(digits(1000)) + "\"");

  for (const char* method : {"POST", "OPTIONS", "PUT", "DELETE"}) {
    SCOPED_TRACE(method);
    const auto response = http_request(port(), method, "/item/n.bin");
    EXPECT_EQ(response.status, 405);
    EXPECT_FALSE(response.has_header("Access-Control-Allow-Origin"));
  }
}

TEST_F(StaticFiles, NotModifiedByTagOrByDate) {
  // The value already includes its quotes, so "W/" in front of it makes a well-formed weak tag.
  const std::string tag = http_get(port(), "/item/a01/info.toml.txt").header("Etag");
  struct Case {
    selvod::test::HeaderPairs headers;
    int status;
  };
  // A date equal to or later than the file's gives 304, so 08:30:16 matches and 08:30:14 does not.
  // The two older HTTP date forms are understood, and an unreadable date is ignored. In the row
  // with two headers the date of 2100 alone would give 304; the 200 shows that it was not
  // consulted.
  const Case cases[] = {
      {{{"If-None-Match", tag}}, 304},
      {{{"If-None-Match", "W/" + tag}}, 304},
      {{{"If-None-Match", "*"}}, 304},
      {{{"If-None-Match", "\"x\", " + tag}}, 304},
      {{{"If-None-Match", "\"x\""}}, 200},
      // If-None-Match decides alone when present.
      {{{"If-None-Match", "\"x\""}, {"If-Modified-Since", "Tue, 01 Jun 2100 00:00:00 GMT"}}, 200},
      {{{"If-Modified-Since", kFileDate}}, 304},
      {{{"If-Modified-Since", "Tue, 01 Jun 2021 08:30:16 GMT"}}, 304},
      {{{"If-Modified-Since", "Tue, 01 Jun 2021 08:30:14 GMT"}}, 200},
      {{{"If-Modified-Since", "Tuesday, 01-Jun-21 08:30:15 GMT"}}, 304},
      {{{"If-Modified-Since", "Tue Jun  1 08:30:15 2021"}}, 304},
      {{{"If-Modified-Since", "yesterday"}}, 200},
  };
  for (const Case& c : cases) {
    // Each row needs at least one header, since its first value labels a failure.
    SCOPED_TRACE(c.headers.front().second);
    const auto response = http_get(port(), "/item/a01/info.toml.txt", c.headers);
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.header("Accept-Ranges"), "bytes");
    if (c.status == 304) {
      EXPECT_EQ(response.body, "");
      EXPECT_EQ(response.header("Etag"), tag);
    }
  }
}

TEST_F(StaticFiles, SingleByteRanges) {
  const std::string content = digits(1000);
  struct Case {
    const char* range;
    int status;
    const char* content_range;  // "" when absent
    std::size_t first, size;    // the body expected
  };
  // Both ends are inclusive, so 0-99 is 100 bytes. A suffix counts from the end: -100 of 1000
  // starts at 900. An end past the file is clipped: 995-5000 becomes 995-999. A range that covers
  // the whole file gets a plain 200, as do several ranges, another unit, and malformed or reversed
  // ones. A start at or past the size, or an empty suffix, gives 416.
  const Case cases[] = {
      {"bytes=0-99", 206, "bytes 0-99/1000", 0, 100},
      {"bytes=900-", 206, "bytes 900-999/1000", 900, 100},
      {"bytes=-100", 206, "bytes 900-999/1000", 900, 100},
      {"bytes=995-5000", 206, "bytes 995-999/1000", 995, 5},
      {"bytes=10-10", 206, "bytes 10-10/1000", 10, 1},
      {"bytes = 1-2", 206, "bytes 1-2/1000", 1, 2},
      {"bytes=0-", 200, "", 0, 1000},
      {"bytes=0-999", 200, "", 0, 1000},
      {"bytes=0-5000", 200, "", 0, 1000},
      {"bytes=-5000", 200, "", 0, 1000},
      {"bytes=0-1,5-6", 200, "", 0, 1000},
      {"items=0-1", 200, "", 0, 1000},
      {"bytes=abc", 200, "", 0, 1000},
      {"bytes=5-3", 200, "", 0, 1000},
      {"bytes=1000-", 416, "bytes */1000", 0, 0},
      {"bytes=5000-6000", 416, "bytes */1000", 0, 0},
      {"bytes=-0", 416, "bytes */1000", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range);
    const auto response = http_get(port(), "/item/n.bin", {{"Range", c.range}});
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.header("Content-Range"), c.content_range);
    EXPECT_EQ(response.header("Accept-Ranges"), "bytes");
    EXPECT_EQ(response.body, content.substr(c.first, c.size));
  }
}

TEST_F(StaticFiles, LongCachingOnlyForVersionedAddresses) {
  struct Case {
    const char* query;
    bool cached;
  };
  // The parameter must be named exactly "v"; its value may be empty or missing, and ";" separates
  // parameters as "&" does.
  const Case cases[] = {
      {"", false},      {"?v=1", true},   {"?x=1&v=abc", true}, {"?v=", true},  {"?v", true},
      {"?x=1;v", true}, {"?vv=1", false}, {"?x=v", false},      {"?=v", false}, {"?v1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const auto before = std::chrono::system_clock::now();
    const auto response = http_get(port(), std::string("/item/a01/photo.jpg") + c.query);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.has_header("Expires"), c.cached);
    if (c.cached) {
      EXPECT_EQ(response.header("Cache-Control"), "max-age=315360000");
      // Ten years ahead: the year of now + 315360000 s.
      const auto expected =
          std::chrono::floor<std::chrono::days>(before + std::chrono::seconds(315360000));
      const std::chrono::year_month_day ymd{expected};
      EXPECT_NE(response.header("Expires").find(std::to_string(int(ymd.year()))), std::string::npos)
          << response.header("Expires");
    } else {
      EXPECT_FALSE(response.has_header("Cache-Control"));
    }
  }
}

TEST_F(StaticFiles, TheTagFollowsAReplacedFile) {
  const fs::path photo = dir.path() / "items/a01/photo.jpg";
  set_time(photo, kFileTime);
  const std::string old_tag = http_get(port(), "/item/a01/photo.jpg").header("Etag");

  // Same size, new content, new time.
  dir.write("items/a01/photo.jpg", "JPEG BYTES");
  // The new content is as long as the old, so among size and time only the time tells the two
  // files apart.
  set_time(photo, kFileTime + 60);
  // A tag remembered from the old content would match here and give 304 instead of 200.
  const auto same_size = http_get(port(), "/item/a01/photo.jpg", {{"If-None-Match", old_tag}});
  EXPECT_EQ(same_size.status, 200);
  EXPECT_EQ(same_size.body, "JPEG BYTES");
  EXPECT_EQ(same_size.header("Etag"), "\"" + selvod::platform::sha512_hex("JPEG BYTES") + "\"");

  // New size, same time as before.
  dir.write("items/a01/photo.jpg", "a longer picture");
  // Writing changes the time, so it is set back to the previous one; now only the size differs.
  set_time(photo, kFileTime + 60);
  const auto resized = http_get(port(), "/item/a01/photo.jpg");
  EXPECT_EQ(resized.header("Etag"), "\"" + selvod::platform::sha512_hex("a longer picture") + "\"");
}

TEST_F(StaticFiles, ALargeFileArrivesWhole) {
  std::string big(5 * 1024 * 1024 + 123, '\0');
  // The pattern repeats every 251 bytes, which divides no power of two, so blocks of such a size
  // that were swapped or sent twice would show.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) % 251);
  dir.write("items/big.mp4", big);
  selvod::test::HttpConnection connection(port());
  const auto response = connection.request("GET", "/item/big.mp4");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.header("Content-Type"), "video/mp4");
  // Not EXPECT_EQ, which would print megabytes on a mismatch.
  EXPECT_TRUE(response.body == big);
  const auto part = connection.request("GET", "/item/big.mp4", {{"Range", "bytes=65530-200000"}});
  EXPECT_EQ(part.status, 206);
  EXPECT_TRUE(part.body == big.substr(65530, 200000 - 65530 + 1));
  // All three requests share one connection. Had an earlier response sent more or fewer bytes than
  // it announced, this answer would be misread.
  EXPECT_EQ(connection.request("GET", "/page").status, 405);  // still in step
}

}  // namespace
