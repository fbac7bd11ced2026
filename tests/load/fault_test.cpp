// Clients that misbehave and store files that are broken: the server answers the
// others all the same, keeps its memory bounded, and fails only the broken request.
#include <gtest/gtest.h>

#include <boost/asio.hpp>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../support/http_client.hpp"
#include "../support/websocket_client.hpp"
#include "shop_server.hpp"

namespace selvod::load {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace std::chrono_literals;
using test::http_get;

// Measures the calling process through Linux's /proc. std::stol skips the blanks after the label
// and stops before the unit; -1 means no such line was found.
long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// A head of exactly `size` bytes, its empty line included.
std::string head_of_size(std::size_t size) {
  const std::string start = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: ";
  const std::string end = "\r\n\r\n";
  // The fixed parts take 40 and 4 bytes, so a size of 65536 gets 65492 padding bytes. A size below
  // 44 would make the unsigned subtraction wrap.
  return start + std::string(size - start.size() - end.size(), 'p') + end;
}

TEST(Faults, HeadsSentOneByteAtATimeDoNotStopOtherClients) {
  raise_descriptor_limit(4096);
  ShopServer shop;
  constexpr int slow = 300;
  // These 46 bytes with a pause of 40 ms after each one take about 1.8 seconds per client.
  const std::string head = "GET /bottom_text HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  asio::io_context io;
  // A plain int is enough: only the clients thread changes it, and the test reads it after the
  // join.
  int answered = 0;
  for (int i = 0; i < slow; ++i) {
    // With detached completion an exception in one client is dropped, so a failed client shows up
    // only as a missing answer in the count.
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          tcp::socket socket(co_await asio::this_coro::executor);
          co_await socket.async_connect({asio::ip::make_address("127.0.0.1"), shop.port()},
                                        asio::use_awaitable);
          asio::steady_timer pause(socket.get_executor());
          for (char c : head) {
            co_await asio::async_write(socket, asio::buffer(&c, 1), asio::use_awaitable);
            pause.expires_after(40ms);
            co_await pause.async_wait(asio::use_awaitable);
          }
          char reply[12];
          // Waits for all twelve bytes, exactly the length of the status line up to the code.
          co_await asio::async_read(socket, asio::buffer(reply), asio::use_awaitable);
          if (std::string(reply, sizeof reply) == "HTTP/1.1 200") ++answered;
        },
        asio::detached);
  }
  std::thread clients([&io] { io.run(); });

  // While the slow heads trickle in (about two seconds each), others are served.
  int served = 0;
  // Two requests in each of 40 rounds make the 80 expected below.
  for (int i = 0; i < 40; ++i) {
    served += http_get(shop.port(), "/").status == 200;
    served += http_get(shop.port(), "/item/a01/tea1.png").status == 200;
  }
  clients.join();
  // Compared only after the join, so that a failed expectation cannot leave a running thread
  // behind.
  EXPECT_EQ(served, 80);
  EXPECT_EQ(answered, slow);
}

TEST(Faults, OversizedAndMalformedInputEndsOnlyItsOwnConnection) {
  ShopServer shop;
  // A keep-alive connection and a dialog opened before, and used after each fault.
  test::HttpConnection keep(shop.port());
  test::WebSocketClient dialog(shop.port(), "/item/a01/chat");
  // The two frames this causes are read here, or the first read after a fault would take an old
  // frame for the new reply.
  dialog.send_text(R"({"type": "first_connect"})");
  ASSERT_TRUE(dialog.read(10s).has_value());  // the dialog reply
  ASSERT_TRUE(dialog.read(10s).has_value());  // no agent: the offline notice

  struct Case {
    const char* name;
    std::function<void()> run;
  };
  // Each case opens its own connection and the cases run in order. The two head sizes sit on
  // either side of the limit of 65536 bytes. In the unmasked frame \x81 is a final text frame and
  // \x05 a length of five without the mask bit, which a client must set. In the last one \x83
  // carries the reserved opcode 3 and \x80 the mask bit with length zero, followed by the four
  // mask bytes.
  const std::vector<Case> cases{
      {"a head of 65536 bytes is answered",
       [&] {
         test::HttpConnection c(shop.port());
         c.send(head_of_size(65536));
         EXPECT_EQ(c.read_response().status, 200);
       }},
      {"a head of 65537 bytes ends the connection without an answer",
       [&] {
         test::RawConnection c(shop.port());
         c.send(head_of_size(65537));
         EXPECT_TRUE(c.wait_eof(10s));
         EXPECT_EQ(c.read_bytes(1, 100ms), "");
       }},
      {"a WebSocket message of 10 MiB + 1 is closed with 1009",
       [&] {
         test::WebSocketClient c(shop.port(), "/item/a01/chat");
         try {
           c.send_text(std::string(10 * 1024 * 1024 + 1, 'x'));
         } catch (const std::exception&) {
           // The server may close before it has taken every byte.
         }
         EXPECT_TRUE(c.wait_closed(10s));
         EXPECT_EQ(c.close_code(), 1009);
       }},
      {"an unmasked WebSocket frame ends its connection",
       [&] {
         test::RawConnection c(shop.port());
         EXPECT_EQ(c.upgrade("/item/a01/chat").status, 101);
         c.send(std::string("\x81\x05hello", 7));
         EXPECT_TRUE(c.wait_eof(10s));
       }},
      {"a frame with a reserved opcode ends its connection",
       [&] {
         test::RawConnection c(shop.port());
         EXPECT_EQ(c.upgrade("/support/lan_yue/qa").status, 101);
         c.send(std::string("\x83\x80\x01\x02\x03\x04", 6));
         EXPECT_TRUE(c.wait_eof(10s));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.run();
    // The same connection is used after each fault, so this fails if a fault also cut off its
    // neighbours.
    EXPECT_EQ(keep.request("GET", "/bottom_text").status, 200);
    dialog.send_text(R"({"type": "chat", "keyword": null, "msg": "still here"})");
    const auto frame = dialog.read(10s);
    ASSERT_TRUE(frame.has_value());
    // No case logs an agent in, so the offline notice remains the expected answer and shows that
    // the dialog still works.
    EXPECT_EQ(frame->data, "当前客服未在线, 请稍后再咨询!");
  }
}

TEST(Faults, AClientThatNeverReadsKeepsServerMemoryBounded) {
  ShopServer shop;
  const std::string big(4 << 20, 'b');
  std::ofstream(shop.items_dir() / "a01" / "big.bin", std::ios::binary) << big;
  // Fetched once before the baseline is taken, so that the cost of a first delivery is not counted
  // as growth.
  ASSERT_EQ(http_get(shop.port(), "/item/a01/big.bin").body.size(), big.size());

  const long before = resident_kib();
  // 500 requests for 4 MiB each, pipelined, never read: 2 GiB if the server kept them.
  asio::io_context io;
  tcp::socket hog(io);
  hog.connect({asio::ip::make_address("127.0.0.1"), shop.port()});
  std::string requests;
  for (int i = 0; i < 500; ++i)
    requests += "GET /item/a01/big.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  // The write may never finish, because the server can stop reading while its replies are stuck,
  // so its result is ignored. The requests string must outlive the pending write.
  asio::async_write(hog, asio::buffer(requests), [](boost::system::error_code, std::size_t) {});
  // Returns after three seconds even with the write pending. The hog socket stays open, so its
  // replies remain blocked during the checks below.
  io.run_for(3s);

  for (int i = 0; i < 20; ++i) EXPECT_EQ(http_get(shop.port(), "/").status, 200);
  const long growth_kib = resident_kib() - before;
  // 64 MiB leaves room for sixteen copies of the file, far below the 2000 MiB that were asked for.
  EXPECT_LT(growth_kib, 64 * 1024) << "resident memory grew by " << growth_kib << " KiB";
  std::printf("never-reading client: resident memory grew by %ld KiB\n", growth_kib);
  // The same file still reaches a client that reads.
  EXPECT_EQ(http_get(shop.port(), "/item/a01/big.bin").body.size(), big.size());
}

// Broken store files: each request for one is a 500, and the next good file is served.
TEST(Faults, BrokenItemFilesAndProfilesAnswer500AndTheNextGoodOneIsServed) {
  ShopServer shop;
  std::ifstream in(shop.items_dir() / "a01" / "info.toml.txt", std::ios::binary);
  // The working item's file is the base for the truncated case, which keeps 17 bytes after the
  // opening quotes of its first multi-line string.
  const std::string good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string huge(32 << 20, 'h');
  struct Case {
    const char* name;
    std::string bytes;
    // False only for the last case: that file is valid TOML whose stock is text, which breaks an
    // item but not a profile.
    bool bad_profile = true;  // a profile needs none of an item's keys
  };
  // In the case that is not UTF-8, \xff and \xfe can never occur in UTF-8, and \xc3 needs a
  // continuation byte that \x28 is not. The nested cases never close their brackets, so they are
  // malformed as well as deep.
  const std::vector<Case> cases{
      {"truncated in a multi-line string", good.substr(0, good.find("'''") + 20)},
      {"truncated in a key", "\"库存\" = 5\n\"价"},
      {"not UTF-8", "\"标题\" = \"\xff\xfe\xc3\x28\"\n\"库存\" = 1\n\"价格\" = 1\n"},
      {"a lone surrogate encoded", "\"标题\" = \"\xed\xa0\x80\"\n\"库存\" = 1\n\"价格\" = 1\n"},
      {"arrays nested 100000 deep", "\"详情\" = " + std::string(100000, '[')},
      {"inline tables nested 100000 deep",
       [] {
         std::string s = "\"x\" = ";
         for (int i = 0; i < 100000; ++i) s += "{a = ";
         return s;
       }()},
      {"a huge string never closed", "\"标题\" = \"" + huge},
      {"a huge text as the stock", "\"库存\" = \"" + huge + "\"\n\"价格\" = 1\n", false},
  };
  const auto items = shop.items_dir();
  const auto agents = shop.support_dir();
  std::filesystem::create_directories(items / "broken");
  std::filesystem::create_directories(agents / "broken");
  for (const auto& [name, bytes, bad_profile] : cases) {
    SCOPED_TRACE(name);
    // Each case overwrites the same two files. The streams close at the end of their statements,
    // so the bytes are written out before the requests below.
    std::ofstream(items / "broken" / "info.toml.txt", std::ios::binary | std::ios::trunc) << bytes;
    std::ofstream(agents / "broken" / "info.toml.txt", std::ios::binary | std::ios::trunc) << bytes;
    EXPECT_EQ(http_get(shop.port(), "/item/broken/info.json").status, 500);
    // Asked for right after the broken one, so a failure that spread to other items or stopped the
    // server shows within the same case.
    EXPECT_EQ(http_get(shop.port(), "/item/a01/info.json").status, 200);
    EXPECT_EQ(http_get(shop.port(), "/support/broken").status, bad_profile ? 500 : 200);
    EXPECT_EQ(http_get(shop.port(), "/support/lan_yue").status, 200);
  }
}

}  // namespace
}  // namespace selvod::load
