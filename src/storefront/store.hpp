#pragma once
// The process-wide values that start-up sets once and every layer above reads. The
// composition root holds the one Store of the process and hands it down.
#include <filesystem>
#include <string>

#include "formats/value.hpp"

namespace selvod::storefront {

struct Store {
  bool is_dev = false;  // the development switch; off, and nothing turns it on

  std::filesystem::path root_dir;      // holds the marker is_root_dir
  std::filesystem::path store_dir;     // root/"商店配置"
  std::filesystem::path template_dir;  // root/"template"
  std::filesystem::path items_dir;     // store/"商品列表"
  std::filesystem::path support_dir;   // store/"客服列表"
  std::filesystem::path logs_dir;      // store/"logs"

  std::string server_start_time;  // time stamp taken once at start
  std::string qr_code_bytes;      // "店长二维码.jpg", raw bytes
  std::string site_ico_bytes;     // "商店图标.jpg", raw bytes
  std::string bottom_html;        // "底边栏文本.txt", as text
  formats::Table config;          // "基础配置.toml.txt", its two keys normalised
  std::string token;              // the server key: 32 random ASCII letters and digits
  std::string home_html;          // template/home.html
  std::string item_desc_html;     // template/item_desc.html
  std::string support_html;       // template/support.html
};

// Sets the six paths below `root_dir`.
void set_store_paths(Store& s, const std::filesystem::path& root_dir);

}  // namespace selvod::storefront
