#pragma once
// The composition root: the owners of the process's state, made once from the
// store folder, and the one route table over them.
#include <filesystem>
#include <memory>
#include <vector>

#include "chat/shared_state.hpp"
#include "storefront/daily_log.hpp"
#include "storefront/item_catalogue.hpp"
#include "storefront/store.hpp"
#include "web/routes.hpp"

namespace selvod {

class Process {
 public:
  // Reads the store found from `start_folder` upwards and opens its log; throws,
  // naming the file, at the first step that fails.
  explicit Process(const std::filesystem::path& start_folder);
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // The shop's routes and the chat's in matching order: the first whole-path
  // match wins, so the chat's item route comes before the item files and the
  // agent page after the shop's fixed paths. Every handler made by the table
  // reads the owners below, which must outlive it.
  std::vector<web::Route> route_table();

  storefront::Logger log;  // first: reading the store writes the start record
  storefront::Store store;
  storefront::ItemCatalogue catalogue;
  std::shared_ptr<chat::SharedState> chat;
};

}  // namespace selvod
