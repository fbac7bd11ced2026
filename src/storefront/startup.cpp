/*
 * Turns a start folder into a filled Store: the root gives the paths, and the files are read
 * through those. A failing step throws, so the caller gets a complete Store or none.
 */
#include "storefront/startup.hpp"

#include <system_error>

#include "platform/utf8_path.hpp"
#include "storefront/basic_config.hpp"
#include "storefront/server_key.hpp"
#include "storefront/store_root.hpp"
#include "storefront/text_file.hpp"

namespace selvod::storefront {
namespace {

void create_log_folder(const std::filesystem::path& logs_dir) {
  std::error_code ec;
  std::filesystem::create_directories(logs_dir, ec);
  // An existing folder is no error, though create_directories then returns false; hence the check
  // on ec.
  if (ec)
    throw std::runtime_error("cannot create the log folder " + platform::path_to_utf8(logs_dir) +
                             ": " + ec.message());
}

std::filesystem::path in(const std::filesystem::path& folder, const char* utf8_name) {
  // On Windows a plain char name would be read in the native code page and garble the Chinese
  // names.
  return folder / platform::path_from_utf8(utf8_name);
}

}  // namespace

Store load_store(Logger& log, const std::filesystem::path& start_folder) {
  Store s;
  std::optional<std::filesystem::path> root = find_store_root(start_folder);
  if (!root) throw StoreRootMissing();
  set_store_paths(s, *root);
  create_log_folder(s.logs_dir);
  s.server_start_time = now_time();
  log.open(s.logs_dir);
  log.init(s.server_start_time);

  // Images stay raw bytes: read_text_file would refuse invalid UTF-8 and change CR bytes.
  s.qr_code_bytes = read_file_bytes(in(s.store_dir, "店长二维码.jpg"));
  s.site_ico_bytes = read_file_bytes(in(s.store_dir, "商店图标.jpg"));
  s.bottom_html = read_text_file(in(s.store_dir, "底边栏文本.txt"));
  s.config = read_basic_config(in(s.store_dir, "基础配置.toml.txt"));
  s.token = draw_server_key();
  s.home_html = read_text_file(in(s.template_dir, "home.html"));
  s.item_desc_html = read_text_file(in(s.template_dir, "item_desc.html"));
  s.support_html = read_text_file(in(s.template_dir, "support.html"));
  return s;
}

}  // namespace selvod::storefront
