/*
 * Rewrites two configuration keys in place, so that both exist as trimmed text once
 * normalise_basic_config has run, whatever the table held before.
 */
#include "storefront/basic_config.hpp"

#include <string>
#include <string_view>

#include "formats/display_text.hpp"
#include "formats/text.hpp"

namespace selvod::storefront {
namespace {

void normalise(formats::Table& config, std::string_view key, std::string_view fallback) {
  // The emptiness test comes first: blanks only stay, and strip to "".
  const formats::Value* value = config.find(key);
  std::string text = value == nullptr || formats::is_empty_or_false(*value)
                         ? std::string(fallback)
                         : formats::display_text(*value);
  // text is a string of its own, since value points into the very table that this call changes.
  config.set(key, std::string(formats::strip_white_space(text)));
}

}  // namespace

void normalise_basic_config(formats::Table& config) {
  normalise(config, "商城名称", "精品商城");
  normalise(config, "首页描述", "精选优质商品，放心选购");
}

}  // namespace selvod::storefront
