#include "storefront/shop_routes.hpp"

#include "storefront/pages.hpp"

namespace selvod::storefront {
namespace {

template <class Page>
web::Route page(const char* pattern, const std::shared_ptr<const Shop>& shop) {
  return {pattern, web::RequestFactory([shop] { return std::make_unique<Page>(shop); })};
}

}  // namespace

ShopRoutes shop_routes(const Store& store, ItemCatalogue& catalogue, Logger& log) {
  // The store is read by now: the fixed pages get their tags once.
  const auto shop = std::make_shared<const Shop>(Shop{store, catalogue, log, fixed_tags(store)});
  return {
      page<itemids_json>(R"(/itemids\.json)", shop),
      page<item_info>(R"(/item/(\w+)/info\.json)", shop),
      page<item_desc>(R"(/item/(\w+)/desc)", shop),
      page<item_contact_qr_code>(R"(/item/(\w+)/contact_qr_code\.jpg)", shop),
      web::static_route("/item/(.*)", store.items_dir),
      page<home>("/", shop),
      // The dot is unescaped on purpose: "/site_ico" reaches the icon too.
      page<site_ico>("/site.ico", shop),
      page<bottom_text>("/bottom_text", shop),
      page<license>("/selvod/license/?", shop),
  };
}

}  // namespace selvod::storefront
