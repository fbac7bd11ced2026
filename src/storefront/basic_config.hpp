#pragma once
// The basic configuration "基础配置.toml.txt" and its two normalised keys.
#include <filesystem>

#include "formats/value.hpp"

namespace selvod::storefront {

// For "商城名称" then "首页描述": a missing, empty, false or zero value takes the
// key's default; the value then becomes its display text, stripped of white space.
void normalise_basic_config(formats::Table& config);

// Reads the file as text, parses it as TOML and normalises it. Throws
// std::runtime_error naming the file (and the line and column of a TOML error).
formats::Table read_basic_config(const std::filesystem::path& path);

}  // namespace selvod::storefront
