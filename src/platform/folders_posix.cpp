/*
 * Finds a parent folder from the path's text alone, without touching the disk, and asks the file
 * system through stat whether an entry exists.
 */
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "platform/folders.hpp"

namespace selvod::platform {

std::filesystem::path parent_folder(const std::filesystem::path& folder) {
  return folder.parent_path();  // the parent of "/" is "/"
}

bool entry_exists(const std::filesystem::path& path) {
  struct stat info {};
  // stat follows links, so a dangling link fails with ENOENT and a link loop with ELOOP; both give
  // false below.
  if (::stat(path.c_str(), &info) == 0) return true;
  // Saved at once, since building the exception can overwrite errno.
  const int error = errno;
  if (error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG || error == ELOOP) return false;
  throw std::filesystem::filesystem_error("cannot test for an entry", path,
                                          std::error_code(error, std::generic_category()));
}

}  // namespace selvod::platform
