// The connection loop: persistence, pipelining, head limits, bad heads,
// bodies, idle time and the listening socket.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#ifdef __linux__
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "../support/http_client.hpp"
#include "web/routes.hpp"
#include "web/server.hpp"

namespace {

using selvod::test::HttpConnection;
using selvod::test::send_raw;
using selvod::test::TestServer;
using namespace selvod::web;
using namespace std::chrono_literals;

// Echoes the digits captured from the path, so a body such as "n=7" tells which request it
// answers. The tests on order and on bodies depend on that.
struct Counter : RequestHandler {
  boost::asio::awaitable<void> get(std::vector<std::string> args) override {
    co_await finish("n=" + args.at(0));
  }
};

std::vector<Route> routes() {
  return {page_route<Counter>("/n/(\\d+)")};
}

// Builds a complete request without a body. `extra` must be whole header lines, each ending in CR
// LF, because the empty line that closes the head follows it directly.
std::string get_line(const std::string& target, const std::string& extra = "") {
  return "GET " + target + " HTTP/1.1\r\nHost: x\r\n" + extra + "\r\n";
}

class Connections : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so every TEST_F here has a server and a port of
  // its own.
  TestServer server{routes()};
};

TEST_F(Connections, Http11KeepsTheConnectionOpen) {
  HttpConnection connection(server.port());
  for (int i = 0; i < 3; ++i) {
    const auto response = connection.request("GET", "/n/" + std::to_string(i));
    EXPECT_EQ(response.body, "n=" + std::to_string(i));
    EXPECT_TRUE(response.keep_alive());
  }
  // The client asks for the close this time. The response must still arrive in full and repeat the
  // header before the connection ends.
  const auto last = connection.request("GET", "/n/9", {{"Connection", "close"}});
  EXPECT_EQ(last.body, "n=9");
  EXPECT_EQ(last.header("Connection"), "close");
  EXPECT_TRUE(connection.wait_closed());
}

TEST_F(Connections, Http10ClosesUnlessAskedToKeepAlive) {
  {
    HttpConnection connection(server.port());
    // HTTP/1.0 reverses the default: without a Connection header the server closes after one
    // response. Neither request of this version needs a Host.
    connection.send("GET /n/1 HTTP/1.0\r\n\r\n");
    const auto response = connection.read_response();
    EXPECT_EQ(response.body, "n=1");
    EXPECT_TRUE(connection.wait_closed());
  }
  {
    HttpConnection connection(server.port());
    connection.send("GET /n/2 HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
    const auto first = connection.read_response();
    EXPECT_EQ(first.body, "n=2");
    EXPECT_EQ(first.header("Connection"), "keep-alive");
    connection.send("GET /n/3 HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
    EXPECT_EQ(connection.read_response().body, "n=3");
    // Here the timeout is the passing result: the connection is still open after 200 ms, so the
    // second keep-alive was honoured too.
    EXPECT_FALSE(connection.wait_closed(200ms));
  }
}

TEST_F(Connections, PipelinedRequestsAreAnsweredInOrder) {
  HttpConnection connection(server.port());
  std::string batch;
  for (int i = 0; i < 20; ++i) batch += get_line("/n/" + std::to_string(i));
  batch += "HEAD /n/20 HTTP/1.1\r\nHost: x\r\n\r\n";  // 405 with a length but no body
  batch += get_line("/n/21");
  // All 22 requests go out before the first response is read, so the server has to keep the ones
  // it has not reached yet and answer them in turn.
  connection.send(batch);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(connection.read_response().body, "n=" + std::to_string(i));
  // Passing true tells the reader that no body follows despite the Content-Length. Otherwise it
  // would take the bytes of the "n=21" response for the missing body.
  EXPECT_EQ(connection.read_response(true).status, 405);
  EXPECT_EQ(connection.read_response().body, "n=21");
}

TEST_F(Connections, HeadLimitIs65536BytesIncludingTheEmptyLine) {
  // Pads a request head to exactly `size` bytes with one long header.
  auto head_of_size = [](std::size_t size) {
    // The fixed parts take 35 and 4 bytes, so a head of 65536 bytes gets 65497 letters of padding.
    // A `size` below 39 would wrap the unsigned subtraction.
    const std::string start = "GET /n/7 HTTP/1.1\r\nHost: x\r\nX-Pad: ";
    const std::string end = "\r\n\r\n";
    return start + std::string(size - start.size() - end.size(), 'p') + end;
  };
  {
    HttpConnection connection(server.port());
    connection.send(head_of_size(65536));
    EXPECT_EQ(connection.read_response().body, "n=7");
  }
  // 65537 is one byte past the limit and pins the boundary from above, as the accepted head does
  // from below. The larger sizes go well beyond it.
  for (std::size_t size : {65537u, 70000u, 200000u}) {
    SCOPED_TRACE(size);
    EXPECT_EQ(send_raw(server.port(), head_of_size(size)), "");  // dropped, no answer
  }
  // Many small headers count the same way.
  std::string many = "GET /n/7 HTTP/1.1\r\nHost: x\r\n";
  while (many.size() < 70000) many += "X-A: bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\r\n";
  // No single line is long here, so only a limit on the sum of all header lines can drop this
  // head.
  EXPECT_EQ(send_raw(server.port(), many + "\r\n"), "");
}

TEST_F(Connections, MalformedHeadGetsTheBare400AndClose) {
  const char* heads[] = {
      "GARBAGE\r\n\r\n",
      "GET /n/1 HTTP/1.1\r\nNo colon here\r\n\r\n",
      "GET /n/1 HTTP/x.y\r\n\r\n",
      "GET /n/1 HTTP/1.1\nHost: x\n\n",  // bare line feeds
      "GET /n/1 HTTP/1.1\r\nContent-Length: abc\r\n\r\n",
  };
  for (const char* head : heads) {
    SCOPED_TRACE(head);
    // send_raw returns once the server has closed, so this one comparison checks both the close
    // and the exact bytes: a status line with no headers and no page.
    EXPECT_EQ(send_raw(server.port(), head), "HTTP/1.1 400 Bad Request\r\n\r\n");
  }
}

TEST_F(Connections, ATransferCodingNotEndingInChunkedGetsThe400AndClose) {
  struct Case {
    const char* fields;
    bool refused;
  };
  // The codings of all Transfer-Encoding lines count as one list, compared without regard to case.
  // The body is accepted only if chunked stands at the end and just once; a Content-Length beside
  // another coding does not rescue the request.
  const Case cases[] = {
      {"Transfer-Encoding: gzip\r\n", true},
      {"Transfer-Encoding: chunked, gzip\r\n", true},
      {"Transfer-Encoding: chunked, chunked\r\n", true},
      {"Transfer-Encoding: identity\r\n", true},
      {"Transfer-Encoding: gzip\r\nContent-Length: 4\r\n", true},
      {"Transfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n", true},
      {"Transfer-Encoding: chunked\r\n", false},
      {"Transfer-Encoding: Chunked\r\n", false},
      {"Transfer-Encoding: gzip, chunked\r\n", false},
      {"Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n", false},
  };
  // Read as chunked, the body is one chunk; read any other way, it holds a request of its own.
  const std::string inner = get_line("/n/6");
  // The chunk size is written in hexadecimal: `inner` has 30 bytes, so the line reads "1e".
  char size[16];
  std::snprintf(size, sizeof size, "%zx\r\n", inner.size());
  const std::string body = size + inner + "\r\n0\r\n\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields);
    HttpConnection connection(server.port());
    // Three requests can be seen in these bytes: /n/5 with its body, /n/6 inside that body, and
    // /n/7 behind it. Which ones get answered shows how the body was framed.
    connection.send("GET /n/5 HTTP/1.1\r\nHost: x\r\n" + std::string(c.fields) + "\r\n" + body +
                    get_line("/n/7"));
    std::string received;
    if (c.refused) {
      // Everything up to the close is collected, so an answer to /n/6 or /n/7 after the 400 would
      // make the comparison fail.
      EXPECT_TRUE(connection.wait_closed(10s, &received));
      EXPECT_EQ(received, "HTTP/1.1 400 Bad Request\r\n\r\n");
    } else {
      // "n=7" must come straight after "n=5". An "n=6" between them would mean that the content of
      // the chunk was run as a request.
      EXPECT_EQ(connection.read_response().body, "n=5");
      EXPECT_EQ(connection.read_response().body, "n=7");
    }
  }
}

TEST_F(Connections, BodiesAreReadAndDiscarded) {
  HttpConnection connection(server.port());
  // Much larger than the 65536 bytes allowed for a head, which shows that a body is not held to
  // that limit. One connection serves the whole test, so body bytes left unread would spoil the
  // next head.
  const std::string body(300000, 'b');
  connection.send("GET /n/1 HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size()) +
                  "\r\n\r\n" + body);
  EXPECT_EQ(connection.read_response().body, "n=1");
  connection.send(
      "GET /n/2 HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
      "5\r\nhello\r\n0\r\n\r\n");
  EXPECT_EQ(connection.read_response().body, "n=2");
  // A POST body is discarded too, before the 405; a stray line end after it is skipped.
  connection.send("POST /n/3 HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\n\r\nGET \r\n");
  EXPECT_EQ(connection.read_response().status, 405);
  EXPECT_EQ(connection.request("GET", "/n/4").body, "n=4");
}

TEST_F(Connections, ABodyPastTheBoundClosesTheConnection) {
  HttpConnection connection(server.port());
  // Only the head is sent. The server has to refuse on the announced length alone, without waiting
  // for the bytes, and it closes without a status line.
  connection.send("POST /n/1 HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000000\r\n\r\n");
  std::string received;
  EXPECT_TRUE(connection.wait_closed(10s, &received));
  EXPECT_EQ(received, "");
}

TEST(ConnectionIdle, AConnectionWaitingForItsNextHeadIsClosed) {
  // The short idle limit keeps the test quick; the 10 s given to wait_closed is only an upper
  // bound for a slow machine.
  TestServer server(routes(), [](HttpServer& http) { http.set_idle_timeout(300ms); });
  HttpConnection connection(server.port());
  EXPECT_EQ(connection.request("GET", "/n/1").body, "n=1");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(connection.wait_closed(10s));
  // The lower bound shows that the connection was not closed right after the response. It is 50 ms
  // under the limit because the server may start counting before the client takes its start time.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);

  // A head that never completes is closed the same way, without an answer.
  HttpConnection partial(server.port());
  partial.send("GET /n/1 HTTP/1.1\r\nHost");
  std::string received;
  EXPECT_TRUE(partial.wait_closed(10s, &received));
  EXPECT_EQ(received, "");
}

TEST(Listening, ATakenPortFailsWithItsAddressAndPort) {
  TestServer first(routes());
  // This io_context is not run, so listen() has to bind and report the failure within the call
  // itself.
  boost::asio::io_context io;
  HttpServer second(io.get_executor(), std::make_shared<RouteTable>(routes()));
  try {
    second.listen(first.port(), "127.0.0.1");
    FAIL() << "listening twice on one port succeeded";
  } catch (const std::runtime_error& error) {
    const std::string text = error.what();
    EXPECT_NE(text.find("127.0.0.1:" + std::to_string(first.port())), std::string::npos) << text;
  }
}

#ifdef __linux__
TEST(Listening, NoSocketOfTheServerReachesAChildProcess) {
  TestServer server(routes());
  HttpConnection kept(server.port());
  // A completed request proves that the connection has been accepted, so its server-side socket
  // exists before the descriptors are listed.
  EXPECT_EQ(kept.request("GET", "/n/1").body, "n=1");
  // The listening socket and the accepted one hold the server's port; the client's does not.
  int found = 0;
  // The server runs on a thread of this process, so its descriptors appear here beside the
  // client's.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    sockaddr_in address{};
    // getsockname overwrites the size, so it is set anew for each descriptor.
    socklen_t size = sizeof address;
    // The call fails for descriptors that are not sockets, which skips ordinary files and the one
    // used for this listing. The port is stored in network byte order and must be converted before
    // comparing.
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
        address.sin_family != AF_INET || ntohs(address.sin_port) != server.port())
      continue;
    ++found;
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC) << "descriptor " << fd;
  }
  // The exact count keeps the test from passing when the loop matched nothing. `kept` must stay
  // open until here, or the accepted socket could be gone.
  EXPECT_EQ(found, 2);
}
#endif

TEST(Listening, PortZeroPicksAFreePortAndBadAddressesAreRefused) {
  boost::asio::io_context io;
  HttpServer server(io.get_executor(), std::make_shared<RouteTable>(routes()));
  EXPECT_THROW(server.listen(0, "::1"), std::runtime_error);  // IPv4 only
  EXPECT_THROW(server.listen(0, "not an address"), std::runtime_error);
  // The same object listens after two refused addresses, so a failed listen() must leave it
  // usable.
  server.listen(0, "127.0.0.1");
  EXPECT_NE(server.port(), 0);
}

}  // namespace
