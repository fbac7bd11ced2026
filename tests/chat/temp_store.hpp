#pragma once
// A store folder of its own for each test, under the system's temporary folder.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "chat/registries.hpp"
#include "platform/local_clock.hpp"
#include "platform/utf8_path.hpp"
#include "storefront/daily_log.hpp"
#include "storefront/item_catalogue.hpp"
#include "storefront/store.hpp"

namespace selvod::chat::test {

inline constexpr const char* test_key = "k3yK3yk3yK3yk3yK3yk3yK3yk3yK3y01";
inline constexpr const char* start_time = "20260403_091502";

class TempStore {
 public:
  TempStore() {
    std::random_device random;
    root_ = std::filesystem::temp_directory_path() /
            ("selvod-chat-" + std::to_string(random()) + std::to_string(random()));
    auto& s = storefront::store();
    storefront::set_store_paths(s, root_);
    std::filesystem::create_directories(s.support_dir);
    std::filesystem::create_directories(s.items_dir);
    std::filesystem::create_directories(s.logs_dir);
    s.token = test_key;
    s.server_start_time = start_time;
    s.is_dev = false;
    s.support_html = "<p>您好！很高兴为您服务！</p>";
    storefront::Logger::reset();
    storefront::catalogue().auto_answers.clear();
    reset_chat_state();
  }
  ~TempStore() {
    platform::set_clock_for_testing({});
    storefront::Logger::reset();
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  // Writes the profile file of agent `id` byte for byte.
  void write_profile(std::string_view id, std::string_view bytes) const {
    const auto folder = storefront::store().support_dir / platform::path_from_utf8(id);
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "info.toml.txt", std::ios::binary) << bytes;
  }

  // Every line of the log files, oldest file first, with the CR LF ends kept.
  std::string log_text() const {
    storefront::Logger::reset();  // closes the open file, so its records are on disk
    std::string all;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(storefront::store().logs_dir))
      files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
      std::ifstream in(file, std::ios::binary);
      all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return all;
  }

  // The text of one day's file, "" when there is none.
  std::string log_file(std::string_view day) const {
    storefront::Logger::reset();
    std::ifstream in(storefront::store().logs_dir / (std::string(day) + ".log"), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
};

}  // namespace selvod::chat::test
