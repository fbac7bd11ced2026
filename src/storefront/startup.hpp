#pragma once
// The start-up sequence: store root, store paths, log folder, start record,
// fixed files, configuration, server key, templates, route table, then main.
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <vector>

#include "storefront/route_table.hpp"

namespace selvod::storefront {

// Raised when no folder from the executable's upwards holds the marker.
struct StoreRootMissing : std::runtime_error {
  StoreRootMissing() : std::runtime_error("root_dir missing") {}
};

// Runs the sequence, then `run_main` with the route table on the event loop;
// `make_chat_kinds` is called where the handler kinds are built. Returns 1 after
// writing the failure to standard error; on success run_main does not return.
int run_startup(const std::function<ChatKinds()>& make_chat_kinds,
                const std::function<void(std::vector<web::Route>)>& run_main);

// Steps 3 to 11 for a store root search that starts at `start_folder`; fills store().
void load_store(const std::filesystem::path& start_folder);

}  // namespace selvod::storefront
