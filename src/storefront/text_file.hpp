#pragma once
// Reading the store owner's files; errors name the file.
#include <filesystem>
#include <string>

namespace selvod::storefront {

// The whole file as bytes. Throws std::runtime_error naming the path.
std::string read_file_bytes(const std::filesystem::path& path);
// The whole file as strict UTF-8 text with CR LF and lone CR made LF; a
// byte-order mark is kept. Throws std::runtime_error naming the path.
std::string read_text_file(const std::filesystem::path& path);

}  // namespace selvod::storefront
