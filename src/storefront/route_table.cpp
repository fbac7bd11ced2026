#include "storefront/route_table.hpp"

#include "storefront/pages.hpp"
#include "storefront/store.hpp"

namespace selvod::storefront {
namespace {

struct PageKinds {
  web::RequestFactory itemids_json, item_info, item_desc, item_contact_qr_code, home, site_ico,
      bottom_text, license;
};

// The storefront's page kinds.
PageKinds page_kinds() {
  PageKinds kinds;
  // PAGE KINDS GO HERE, e.g.
  //   kinds.home = [] { return std::make_unique<home>(); };
  // Until a kind exists its entry stays out of the table.
  prepare_fixed_pages();  // the store is read by now; fixed pages get their tags once
  kinds.itemids_json = [] { return std::make_unique<itemids_json>(); };
  kinds.item_info = [] { return std::make_unique<item_info>(); };
  kinds.item_desc = [] { return std::make_unique<item_desc>(); };
  kinds.item_contact_qr_code = [] { return std::make_unique<item_contact_qr_code>(); };
  kinds.home = [] { return std::make_unique<home>(); };
  kinds.site_ico = [] { return std::make_unique<site_ico>(); };
  kinds.bottom_text = [] { return std::make_unique<bottom_text>(); };
  kinds.license = [] { return std::make_unique<license>(); };
  return kinds;
}

template <class Factory>
void add(std::vector<web::Route>& routes, const char* pattern, const Factory& factory) {
  if (factory) routes.push_back({pattern, factory});
}

}  // namespace

std::vector<web::Route> make_handlers(const ChatKinds& chat) {
  const PageKinds page = page_kinds();
  std::vector<web::Route> routes;
  add(routes, R"(/itemids\.json)", page.itemids_json);
  add(routes, R"(/item/(\w+)/info\.json)", page.item_info);
  add(routes, R"(/item/(\w+)/desc)", page.item_desc);
  add(routes, R"(/item/(\w+)/contact_qr_code\.jpg)", page.item_contact_qr_code);
  add(routes, R"(/item/(\w+)/chat)", chat.item_chat);
  routes.push_back(web::static_route("/item/(.*)", store().items_dir));
  add(routes, "/", page.home);
  // The dot is unescaped on purpose: "/site_ico" reaches the icon too.
  add(routes, "/site.ico", page.site_ico);
  add(routes, "/bottom_text", page.bottom_text);
  add(routes, R"(/support/(\w+))", chat.support);
  add(routes, R"(/support/(\w+)/qa)", chat.support_qa);
  add(routes, "/selvod/license/?", page.license);
  return routes;
}

}  // namespace selvod::storefront
