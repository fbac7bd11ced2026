#include "storefront/store_root.hpp"

#include <cerrno>
#include <system_error>

namespace selvod::storefront {
namespace {

bool holds_marker(const std::filesystem::path& folder) {
  const std::filesystem::path marker = folder / "is_root_dir";
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(marker, ec);
  if (!ec) return std::filesystem::exists(status);
  // Absent, a part of the path that is no folder, a name the system refuses or a
  // link that leads nowhere: no marker here. Anything else is a real failure.
  const int err = ec.value();
  if (ec.category() == std::generic_category() || ec.category() == std::system_category()) {
    if (err == ENOENT || err == ENOTDIR || err == ENAMETOOLONG || err == ELOOP || err == EINVAL)
      return false;
  }
  throw std::filesystem::filesystem_error("cannot test for the store marker", marker, ec);
}

}  // namespace

std::optional<std::filesystem::path> find_store_root(const std::filesystem::path& start) {
  std::filesystem::path folder = start;
  for (int probe = 0; probe < store_root_probes; ++probe) {
    if (holds_marker(folder)) return folder;
    folder = folder.parent_path();
  }
  return std::nullopt;
}

}  // namespace selvod::storefront
