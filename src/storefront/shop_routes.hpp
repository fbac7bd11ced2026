#pragma once
// The shop's routes, each with its pattern; the composition root puts them, with
// the chat's, into one table in matching order.
#include <memory>

#include "storefront/daily_log.hpp"
#include "storefront/item_catalogue.hpp"
#include "storefront/store.hpp"
#include "web/routes.hpp"

namespace selvod::storefront {

struct ShopRoutes {
  web::Route itemids_json;          // "/itemids.json"
  web::Route item_info;             // "/item/(\w+)/info.json"
  web::Route item_desc;             // "/item/(\w+)/desc"
  web::Route item_contact_qr_code;  // "/item/(\w+)/contact_qr_code.jpg"
  web::Route item_files;            // "/item/(.*)": the item folders' files
  web::Route home;                  // "/"
  web::Route site_ico;              // "/site.ico"
  web::Route bottom_text;           // "/bottom_text"
  web::Route license;               // "/selvod/license/?"
};

// The routes over the read store; their handlers keep references to the three
// owners, which must outlive every request.
ShopRoutes shop_routes(const Store& store, ItemCatalogue& catalogue, Logger& log);

}  // namespace selvod::storefront
