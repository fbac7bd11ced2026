// Raw bytes into a connection of the real server: the sample shop's route table,
// chat included, on a loopback port. Each input is written whole, the sending side
// shut, and whatever comes back read until the server ends the connection.
#include <boost/asio.hpp>

#include <unistd.h>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "composition.hpp"
#include "web/server.hpp"

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

struct Shop {
  std::filesystem::path root;
  std::unique_ptr<selvod::Process> process;  // outlives the loop and every handler on it
  asio::io_context io;
  std::unique_ptr<selvod::web::HttpServer> server;

  Shop() {
    root =
        std::filesystem::temp_directory_path() / ("selvod-fuzz-http-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    std::filesystem::copy(SELVOD_SOURCE_DIR "/examples/shop", root,
                          std::filesystem::copy_options::recursive);
    process = std::make_unique<selvod::Process>(root);
    auto app = std::make_shared<selvod::web::RouteTable>(process->route_table());
    server = std::make_unique<selvod::web::HttpServer>(io.get_executor(), app);
    server->set_idle_timeout(std::chrono::seconds(2));
    server->listen(0, "127.0.0.1");
  }
  ~Shop() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
};

asio::awaitable<void> exchange(std::uint16_t port, std::string bytes, bool& done) {
  tcp::socket socket(co_await asio::this_coro::executor);
  asio::steady_timer limit(socket.get_executor(), std::chrono::seconds(3));
  limit.async_wait([&](boost::system::error_code e) {
    if (!e) socket.close();
  });
  boost::system::error_code ec;
  auto tok = asio::redirect_error(asio::use_awaitable, ec);
  co_await socket.async_connect({asio::ip::make_address("127.0.0.1"), port}, tok);
  if (!ec) co_await asio::async_write(socket, asio::buffer(bytes), tok);
  if (!ec) socket.shutdown(tcp::socket::shutdown_send, ec);
  char buffer[16384];
  while (!ec) co_await socket.async_read_some(asio::buffer(buffer), tok);
  limit.cancel();
  done = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Shop shop;
  bool done = false;
  asio::co_spawn(
      shop.io,
      exchange(shop.server->port(), std::string(reinterpret_cast<const char*>(data), size), done),
      asio::detached);
  while (!done) shop.io.run_one();
  // Let the server finish with the connection before the next input.
  shop.io.poll();
  return 0;
}
