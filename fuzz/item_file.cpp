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

// Set up on the first call and reused for every input. The process id in the path keeps fuzzers
// running side by side from writing the same file.
selvod::storefront::ItemCatalogue& catalogue() {
  static selvod::storefront::ItemCatalogue catalogue = [] {
    selvod::storefront::Store s;
    const auto root =
        std::filesystem::temp_directory_path() / ("selvod-fuzz-item-" + std::to_string(::getpid()));
    selvod::storefront::set_store_paths(s, root);
    std::filesystem::create_directories(s.items_dir / "fz");
    return selvod::storefront::ItemCatalogue(s.items_dir);
  }();
  return catalogue;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto file = catalogue().items_dir / "fz" / "info.toml.txt";
  // Truncation keeps a short input from ending in the remains of a longer one. The temporary
  // stream is closed when the statement ends, before the catalogue reads the file.
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  // Only runtime_error is taken as a refusal; another exception type leaves the function and stops
  // the fuzzer.
  try {
    (void)catalogue().update_item_info_json("fz");
  } catch (const std::runtime_error&) {
  }
  return 0;
}
