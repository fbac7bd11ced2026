#include "storefront/item_catalogue.hpp"

namespace selvod::storefront {

// Kept apart from the conversion so that readers of the caches (the chat) link
// without the TOML reader.
ItemCatalogue& catalogue() {
  static ItemCatalogue instance;
  return instance;
}

}  // namespace selvod::storefront
