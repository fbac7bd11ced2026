#pragma once
// The sample shop copied to a folder of the test's own and served with the whole
// route table, chat included, behind the loopback server.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "composition.hpp"
#include "http_client.hpp"
#include "temp_dir.hpp"

namespace selvod::test {

class ShopServer {
 public:
  ShopServer() : process_(copy_sample_shop(dir_)), server_(process_.route_table()) {}

  std::uint16_t port() const { return server_.port(); }
  const std::filesystem::path& root() const { return dir_.path(); }
  const Process& process() const { return process_; }
  std::filesystem::path items_dir() const { return process_.store.items_dir; }
  std::filesystem::path support_dir() const { return process_.store.support_dir; }

  // Runs `f` on the server's thread, where the shop's state lives, and returns its result.
  template <class F>
  auto on_loop(F f) -> decltype(f()) {
    return server_.on_loop(std::move(f));
  }

  // Every record of the daily log so far, oldest day first.
  std::string log_text() {
    return on_loop([this] {
      std::vector<std::filesystem::path> files;
      for (const auto& entry : std::filesystem::directory_iterator(process_.store.logs_dir))
        files.push_back(entry.path());
      std::sort(files.begin(), files.end());
      std::string all;
      for (const auto& file : files) all += read_bytes(file);
      return all;
    });
  }

 private:
  static std::filesystem::path copy_sample_shop(const TempDir& dir) {
    std::filesystem::copy(SELVOD_SOURCE_DIR "/examples/shop", dir.path(),
                          std::filesystem::copy_options::recursive);
    return dir.path();
  }

  TempDir dir_;  // first: made before the process reads it, removed last
  Process process_;
  TestServer server_;
};

}  // namespace selvod::test
