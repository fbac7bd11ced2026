#pragma once
// The sample shop copied to a temporary folder and served with its whole route
// table, chat included, on a loopback port; the event loop runs on a thread of its own.
#include <sys/resource.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "chat/chat_kinds.hpp"
#include "chat/registries.hpp"
#include "storefront/daily_log.hpp"
#include "storefront/item_catalogue.hpp"
#include "storefront/route_table.hpp"
#include "storefront/startup.hpp"
#include "storefront/store.hpp"
#include "web/server.hpp"

namespace selvod::load {

// Many connections at once need more descriptors than a default soft limit.
inline void raise_descriptor_limit(rlim_t wanted) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  if (limit.rlim_cur >= wanted) return;
  if (limit.rlim_max < wanted) {
    // Only a privileged process may raise the hard limit; otherwise take what it allows.
    rlimit raised{wanted, wanted};
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) return;
  }
  limit.rlim_cur = std::min(wanted, limit.rlim_max);
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

class ShopServer {
 public:
  ShopServer() : work_(io_.get_executor()) {
    std::random_device random;
    root_ = std::filesystem::temp_directory_path() /
            ("selvod-load-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::copy(SELVOD_SOURCE_DIR "/examples/shop", root_,
                          std::filesystem::copy_options::recursive);
    storefront::Logger::reset();
    storefront::catalogue() = {};
    chat::reset_chat_state();
    storefront::load_store(root_);
    application_ = std::make_shared<web::RouteTable>(storefront::make_handlers(chat::chat_kinds()));
    server_ = std::make_unique<web::HttpServer>(io_.get_executor(), application_);
    server_->listen(0, "127.0.0.1");
    thread_ = std::thread([this] { io_.run(); });
  }
  ~ShopServer() {
    work_.reset();
    io_.stop();
    thread_.join();
    server_.reset();
    application_.reset();
    storefront::Logger::reset();
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  std::uint16_t port() const { return server_->port(); }
  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path items_dir() const { return storefront::store().items_dir; }
  std::filesystem::path support_dir() const { return storefront::store().support_dir; }

  // Runs `f` on the event loop, where the shop's tables live, and returns its result.
  template <class F>
  auto on_loop(F f) -> decltype(f()) {
    std::packaged_task<decltype(f())()> task(std::move(f));
    auto result = task.get_future();
    boost::asio::post(io_, [&task] { task(); });
    return result.get();
  }

  // Every record of the daily log so far, the open file closed first so that all
  // of it is on disk.
  std::string log_text() {
    return on_loop([] {
      storefront::Logger::reset();
      std::vector<std::filesystem::path> files;  // day files, oldest first
      for (const auto& entry : std::filesystem::directory_iterator(storefront::store().logs_dir))
        files.push_back(entry.path());
      std::sort(files.begin(), files.end());
      std::string all;
      for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      }
      return all;
    });
  }

 private:
  std::filesystem::path root_;
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::shared_ptr<web::RouteTable> application_;
  std::unique_ptr<web::HttpServer> server_;
  std::thread thread_;
};

}  // namespace selvod::load
