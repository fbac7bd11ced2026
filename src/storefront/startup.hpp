#pragma once
// The start-up sequence: store root, store paths, log folder, start record,
// fixed files, configuration, server key, templates.
#include <filesystem>
#include <stdexcept>

#include "storefront/daily_log.hpp"
#include "storefront/store.hpp"

namespace selvod::storefront {

// Raised when no folder from the executable's upwards holds the marker.
struct StoreRootMissing : std::runtime_error {
  StoreRootMissing() : std::runtime_error("root_dir missing") {}
};

// Reads the store whose root search starts at `start_folder`, writing the start
// record through `log` once the log folder exists. Throws, naming the file, at the
// first step that fails.
Store load_store(Logger& log, const std::filesystem::path& start_folder);

}  // namespace selvod::storefront
