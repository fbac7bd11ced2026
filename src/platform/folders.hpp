#pragma once
// Climbing folders and testing for entries the way the store-root search needs.
#include <filesystem>

namespace selvod::platform {

// The folder above `folder`. The top of a volume (the root "/", a drive root such as "C:\",
// or the share root of a network path "\\server\share") is its own parent.
std::filesystem::path parent_folder(const std::filesystem::path& folder);

// True when an entry exists at `path`, whatever it is; a link counts when it leads to an
// existing entry. False when the entry or a part of its path is missing or not a folder, the
// name is not valid, the drive is not ready or a link cannot be resolved. Any other failure
// (a denied access, for example) throws std::filesystem::filesystem_error.
bool entry_exists(const std::filesystem::path& path);

}  // namespace selvod::platform
