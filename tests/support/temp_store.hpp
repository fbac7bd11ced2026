#pragma once
// A store folder of its own for a test, with the values start-up would read from
// it and its daily log; removed with its contents at the end.
#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/utf8_path.hpp"
#include "storefront/daily_log.hpp"
#include "storefront/store.hpp"
#include "temp_dir.hpp"

namespace selvod::test {

inline constexpr const char* test_key = "k3yK3yk3yK3yk3yK3yk3yK3yk3yK3y01";
inline constexpr const char* start_time = "20260403_091502";

class TempStore {
 public:
  // The store's folders, empty; the server key and the start stamp fixed.
  TempStore() : log(store.logs_dir) {
    std::filesystem::create_directories(store.support_dir);
    std::filesystem::create_directories(store.items_dir);
    std::filesystem::create_directories(store.logs_dir);
  }

  const std::filesystem::path& root() const { return dir_.path(); }

  // Writes the UTF-8 relative path below the store folder "商店配置".
  void write(std::string_view relative, std::string_view bytes) const {
    write_bytes(store.store_dir / platform::path_from_utf8(relative), bytes);
  }

  // Every line of the log files, oldest file first, with the CR LF ends kept.
  std::string log_text() const {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(store.logs_dir))
      files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::string all;
    for (const auto& file : files) all += read_bytes(file);
    return all;
  }

  // The text of one day's file, "" when there is none.
  std::string log_file(std::string_view day) const {
    return read_bytes(store.logs_dir / (std::string(day) + ".log"));
  }

 private:
  TempDir dir_;  // first: made before the paths below it, removed last

 public:
  storefront::Store store = make_store(dir_.path());
  storefront::Logger log;

 private:
  static storefront::Store make_store(const std::filesystem::path& root) {
    storefront::Store s;
    storefront::set_store_paths(s, root);
    s.token = test_key;
    s.server_start_time = start_time;
    s.support_html = "<p>您好！很高兴为您服务！</p>";
    return s;
  }
};

}  // namespace selvod::test
