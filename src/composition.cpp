/*
 * Builds the process's state and joins the shop's and the chat's routes into one table. The
 * members are made in their declared order, each from those before it: the log, the store, the
 * catalogue, then the chat state.
 */
#include "composition.hpp"

#include "chat/chat_routes.hpp"
#include "storefront/shop_routes.hpp"
#include "storefront/startup.hpp"

namespace selvod {

Process::Process(const std::filesystem::path& start_folder)
    : store(storefront::load_store(log, start_folder)),
      catalogue(store.items_dir),
      chat(std::make_shared<chat::SharedState>(store, catalogue, log)) {}

std::vector<web::Route> Process::route_table() {
  storefront::ShopRoutes shop = storefront::shop_routes(store, catalogue, log);
  chat::ChatRoutes talk = chat::chat_routes(chat);
  std::vector<web::Route> table;
  // Pointers, because the elements of a braced list are const and could not be moved from; the
  // emptied routes stay behind in the two locals.
  for (web::Route* route :
       {&shop.itemids_json, &shop.item_info, &shop.item_desc, &shop.item_contact_qr_code,
        &talk.item_chat, &shop.item_files, &shop.home, &shop.site_ico, &shop.bottom_text,
        &talk.support, &talk.support_qa, &shop.license})
    table.push_back(std::move(*route));
  return table;
}

}  // namespace selvod
