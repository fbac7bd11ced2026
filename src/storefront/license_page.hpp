#pragma once
// The licence page: our copyright line, the Apache License 2.0 notice and its
// terms and conditions, built from the repository's LICENSE at build time.
#include <string_view>

namespace selvod::storefront {

std::string_view license_page();

}  // namespace selvod::storefront
