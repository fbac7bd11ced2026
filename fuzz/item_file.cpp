// A whole item file through the catalogue: converted, or refused with a
// std::runtime_error that names the file; never another failure.
#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "storefront/item_catalogue.hpp"
#include "storefront/store.hpp"

namespace {

// Sets up the store on the first call only. The process id in the directory name keeps fuzzers
// running side by side from overwriting each other's file.
std::filesystem::path item_file() {
  static const std::filesystem::path file = [] {
    auto& s = selvod::storefront::store();
    const auto root =
        std::filesystem::temp_directory_path() / ("selvod-fuzz-item-" + std::to_string(::getpid()));
    selvod::storefront::set_store_paths(s, root);
    std::filesystem::create_directories(s.items_dir / "fz");
    return s.items_dir / "fz" / "info.toml.txt";
  }();
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto file = item_file();
  // Truncated, so a short input leaves nothing of a longer one before it, and closed at the end of
  // the statement, before the catalogue reads it.
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  try {
    (void)selvod::storefront::update_item_info_json("fz");
  } catch (const std::runtime_error&) {
  }
  // An exception of another type is not caught above and ends the run as a finding.
  return 0;
}
