/*
 * Creates a randomly named folder, writes and reads whole files as raw bytes, and deletes the tree
 * when its owner is destroyed. The member write joins a relative path to the folder and hands over
 * to the free write function, which throws on failure.
 */
#include "temp_dir.hpp"

#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

#include "platform/utf8_path.hpp"

namespace selvod::test {

TempDir::TempDir() {
  std::random_device random;
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path candidate = base / ("selvod-test-" + std::to_string(random()));
    // create_directory returns false when the name already exists, so another run's folder is not
    // adopted and the loop draws a new number.
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder in " + base.string());
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempDir::write(std::string_view relative, std::string_view bytes) const {
  const std::filesystem::path full = path_ / platform::path_from_utf8(relative);
  write_bytes(full, bytes);
  return full;
}

void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + platform::path_to_utf8(path));
}

std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace selvod::test
