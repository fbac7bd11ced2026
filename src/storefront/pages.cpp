#include "storefront/pages.hpp"

#include <filesystem>
#include <stdexcept>
#include <string>

#include "formats/json.hpp"
#include "formats/text.hpp"
#include "formats/value.hpp"
#include "platform/utf8_path.hpp"
#include "storefront/daily_log.hpp"
#include "storefront/item_catalogue.hpp"
#include "storefront/license_page.hpp"
#include "storefront/store.hpp"

namespace selvod::storefront {

namespace {

// An empty tag, as before prepare_fixed_pages has run, sets no header at all.
void set_tag(web::RequestHandler& handler, const std::string& tag) {
  if (!tag.empty()) handler.set_header("Etag", tag);
}

const formats::Value& config_value(const Store& store, const char* key) {
  const formats::Value* value = store.config.find(key);
  if (!value) throw std::runtime_error(std::string("the basic configuration has no ") + key);
  return *value;
}

}  // namespace

FixedTags fixed_tags(const Store& s) {
  return {web::entity_tag(s.home_html),     web::entity_tag(s.item_desc_html),
          web::entity_tag(license_page()),  web::entity_tag(s.bottom_html),
          web::entity_tag(s.qr_code_bytes), web::entity_tag(s.site_ico_bytes)};
}

boost::asio::awaitable<void> home::get(std::vector<std::string>) {
  set_tag(*this, shop().tags.home);
  co_await finish(shop().store.home_html);
}

boost::asio::awaitable<void> item_desc::get(std::vector<std::string> args) {
  set_tag(*this, shop().tags.item_desc);
  co_await finish(shop().store.item_desc_html);  // a closed connection throws: no record
  try {
    shop().log.write("浏览商品|" + args.at(0));
  } catch (const std::exception&) {
    // The page has gone out; nothing more may be sent, and the visit goes unrecorded.
  }
}

boost::asio::awaitable<void> license::get(std::vector<std::string>) {
  set_tag(*this, shop().tags.license);
  co_await finish(license_page());
}

boost::asio::awaitable<void> bottom_text::get(std::vector<std::string>) {
  set_tag(*this, shop().tags.bottom_text);
  co_await finish(shop().store.bottom_html);
}

boost::asio::awaitable<void> itemids_json::get(std::vector<std::string>) {
  const std::filesystem::path& dir = shop().store.items_dir;
  formats::Array ids;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::string name = platform::path_to_utf8(entry.path().filename());
    if (!formats::is_valid_utf8(name))
      throw std::runtime_error(platform::path_to_utf8(dir) +
                               " holds an entry whose name is not valid UTF-8");
    ids.emplace_back(std::move(name));
  }
  formats::Table list;
  list.append("ids", formats::Value(std::move(ids)));
  list.append("title", config_value(shop().store, "商城名称"));
  list.append("page_desc", config_value(shop().store, "首页描述"));
  co_await finish(formats::write_json(formats::Value(std::move(list))));
}

boost::asio::awaitable<void> item_info::get(std::vector<std::string> args) {
  co_await finish(shop().catalogue.update_item_info_json(args.at(0)));
}

boost::asio::awaitable<void> item_contact_qr_code::get(std::vector<std::string>) {
  set_header("Content-Type", "image/jpeg");
  set_tag(*this, shop().tags.qr_code);
  write(shop().store.qr_code_bytes);
  co_return;
}

boost::asio::awaitable<void> site_ico::get(std::vector<std::string>) {
  set_header("Content-Type", "image/jpeg");
  set_tag(*this, shop().tags.site_ico);
  write(shop().store.site_ico_bytes);
  co_return;
}

}  // namespace selvod::storefront
