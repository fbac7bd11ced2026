/*
 * Walks upwards from a folder, testing each for the marker; the probe limit ends a walk that would
 * otherwise repeat the volume's top forever.
 */
#include "storefront/store_root.hpp"

#include "platform/folders.hpp"

namespace selvod::storefront {

std::optional<std::filesystem::path> find_store_root(const std::filesystem::path& start) {
  std::filesystem::path folder = start;
  for (int probe = 0; probe < store_root_probes; ++probe) {
    if (platform::entry_exists(folder / "is_root_dir")) return folder;
    folder = platform::parent_folder(folder);
  }
  return std::nullopt;
}

}  // namespace selvod::storefront
