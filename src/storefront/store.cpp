/*
 * Derives the store's folders from its root without touching the disk.
 */
#include "storefront/store.hpp"

namespace selvod::storefront {

void set_store_paths(Store& s, const std::filesystem::path& root_dir) {
  s.root_dir = root_dir;
  s.store_dir = root_dir / u8"商店配置";
  s.template_dir = root_dir / "template";
  // This and the next two build on store_dir, so it is set first.
  s.items_dir = s.store_dir / u8"商品列表";
  s.support_dir = s.store_dir / u8"客服列表";
  s.logs_dir = s.store_dir / "logs";
}

}  // namespace selvod::storefront
