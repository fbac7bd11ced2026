#pragma once
// The item catalogue: item files converted to the item's JSON text and its
// automatic answers, cached per item id and converted again only on change.
#include <string>
#include <unordered_map>

#include "formats/value.hpp"

namespace selvod::storefront {

struct ItemCatalogue {
  std::unordered_map<std::string, std::string> item_hashs;      // MD5 of the last good file
  std::unordered_map<std::string, formats::Table> item_infos;   // last parsed item table
  std::unordered_map<std::string, std::string> item_jsons;      // last good JSON text
  std::unordered_map<std::string, formats::Table> auto_answers; // keyword to answer
};

ItemCatalogue& catalogue();

// Reads the item file of `id`, converts it when its digest changed, and returns
// the item's JSON text. Throws on every failure (the caller answers 500).
const std::string& update_item_info_json(const std::string& id);
// The same, returning the item table.
const formats::Table& update_item_info(const std::string& id);

}  // namespace selvod::storefront
