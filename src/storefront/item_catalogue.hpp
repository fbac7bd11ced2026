#pragma once
// The item catalogue: item files converted to the item's JSON text and its
// automatic answers, cached per item id and converted again only on change.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>

#include "formats/value.hpp"
#include "storefront/auto_answers.hpp"

namespace selvod::storefront {

// The composition root holds the one catalogue of the process.
struct ItemCatalogue {
  explicit ItemCatalogue(std::filesystem::path items_dir) : items_dir(std::move(items_dir)) {}

  // Reads the item file of `id`, converts it when its digest changed, and returns
  // the item's JSON text. Throws on every failure (the caller answers 500).
  const std::string& update_item_info_json(const std::string& id);
  // The same, returning the item table.
  const formats::Table& update_item_info(const std::string& id);

  std::filesystem::path items_dir;                             // the store's item folders
  std::unordered_map<std::string, std::string> item_hashs;     // MD5 of the last good file
  std::unordered_map<std::string, formats::Table> item_infos;  // last parsed item table
  std::unordered_map<std::string, std::string> item_jsons;     // last good JSON text
  std::unordered_map<std::string, AutoAnswers> auto_answers;
  std::uint64_t conversions = 0;  // files parsed since start; tests watch it
};

// The conversion rules, one per key; each throws std::invalid_argument with a
// reason that the catalogue prefixes with the file and the key.

// "库存": an integer (std::int64_t, or BigInt when wider).
formats::Value stock_value(const formats::Value& value);
// "价格": the price text.
std::string price_text(const formats::Value& value);
// "详情": media markers "[[name.ext]]" turned into image, video or audio elements.
std::string convert_media_markers(std::string_view description);
// "自动回复": a table, or an array of [keyword, answer] pairs, to the answers.
AutoAnswers answers_table(const formats::Value& value);

}  // namespace selvod::storefront
