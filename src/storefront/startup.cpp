/*
 * Takes the process from nothing to a running server: it finds the store root, fills the shared
 * store() with paths, file contents and the key, builds the routes and hands them to the main
 * loop. The order matters, because the file reads and the route table rely on paths set before
 * them. An exception from a step ends the start with one line on standard error and a return value
 * of 1.
 */
#include "storefront/startup.hpp"

#include <iostream>
#include <system_error>

#include "platform/process.hpp"
#include "platform/utf8_path.hpp"
#include "storefront/basic_config.hpp"
#include "storefront/daily_log.hpp"
#include "storefront/server_key.hpp"
#include "storefront/store.hpp"
#include "storefront/store_root.hpp"
#include "storefront/text_file.hpp"

namespace selvod::storefront {
namespace {

void create_log_folder(const std::filesystem::path& logs_dir) {
  std::error_code ec;
  std::filesystem::create_directories(logs_dir, ec);
  // A folder that already exists sets no error, so a second start passes here.
  if (ec)
    throw std::runtime_error("cannot create the log folder " + platform::path_to_utf8(logs_dir) +
                             ": " + ec.message());
}

std::filesystem::path in(const std::filesystem::path& folder, const char* utf8_name) {
  return folder / platform::path_from_utf8(utf8_name);
}

}  // namespace

void load_store(const std::filesystem::path& start_folder) {
  Store& s = store();
  std::optional<std::filesystem::path> root = find_store_root(start_folder);
  if (!root) throw StoreRootMissing();
  set_store_paths(s, *root);
  // Done before Logger::init() so that the folder exists when logging starts.
  create_log_folder(s.logs_dir);
  s.server_start_time = now_time();
  Logger::init();

  // The readers throw when a file cannot be opened or read, so a missing image or template stops
  // the start and leaves store() partly filled.
  s.qr_code_bytes = read_file_bytes(in(s.store_dir, "店长二维码.jpg"));
  s.site_ico_bytes = read_file_bytes(in(s.store_dir, "商店图标.jpg"));
  s.bottom_html = read_text_file(in(s.store_dir, "底边栏文本.txt"));
  s.config = read_basic_config(in(s.store_dir, "基础配置.toml.txt"));
  s.token = draw_server_key();
  s.home_html = read_text_file(in(s.template_dir, "home.html"));
  s.item_desc_html = read_text_file(in(s.template_dir, "item_desc.html"));
  s.support_html = read_text_file(in(s.template_dir, "support.html"));
}

int run_startup(const std::function<ChatKinds()>& make_chat_kinds,
                const std::function<void(std::vector<web::Route>)>& run_main) {
  try {
    store().is_dev = false;
    // The HTTP layer and the event loop report nothing anywhere, so there is no
    // diagnostic log to silence.
    load_store(platform::executable_path().parent_path());
    // The catalogue's and the chat's tables are process-wide statics, empty at start.
    const ChatKinds chat = make_chat_kinds();
    // Must follow load_store(), since the table is built over store().items_dir.
    std::vector<web::Route> handlers = make_handlers(chat);
    run_main(std::move(handlers));
  } catch (const std::exception& e) {
    std::cerr << "selvod: " << e.what() << std::endl;
    return 1;
  } catch (...) {
    // Reached by thrown values that do not derive from std::exception, which carry no message to
    // print.
    std::cerr << "selvod: start-up failed" << std::endl;
    return 1;
  }
  return 1;  // run_main serves until the process is killed
}

}  // namespace selvod::storefront
