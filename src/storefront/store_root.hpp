#pragma once
// Finding the store root by its marker, from the executable's own folder upwards.
#include <filesystem>
#include <optional>

namespace selvod::storefront {

inline constexpr int store_root_probes = 100;

// The first of `start` and its parents (at most 100 probes; the parent of a
// volume's top is itself) that holds an entry named "is_root_dir" of any kind,
// a link only when it leads to an existing entry. nullopt when none does. Throws
// std::filesystem::filesystem_error when a probe fails otherwise (access denied).
std::optional<std::filesystem::path> find_store_root(const std::filesystem::path& start);

}  // namespace selvod::storefront
