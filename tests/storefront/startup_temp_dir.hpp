/*
 * Gives the start-up tests a temporary folder and exact byte input and output, with no line-end
 * translation.
 */
#pragma once
// The shared temporary folder, with the byte helpers the start-up tests use.
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "../support/temp_dir.hpp"

namespace selvod::testing {

using TempDir = selvod::test::TempDir;

// Creates missing parent folders and replaces old content; the file is closed on return.
inline void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A missing file reads as an empty string.
inline std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace selvod::testing
