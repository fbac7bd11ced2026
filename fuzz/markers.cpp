// The description's media markers over any text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "storefront/item_catalogue.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)selvod::storefront::convert_media_markers(
      std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
