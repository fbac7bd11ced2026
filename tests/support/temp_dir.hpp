#pragma once
// A fresh folder under the system's temporary folder, removed with its
// contents on destruction.
#include <filesystem>
#include <string>
#include <string_view>

namespace selvod::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Writes `bytes` to the UTF-8 relative path, creating its folders; returns the full path.
  std::filesystem::path write(std::string_view relative, std::string_view bytes) const;

 private:
  std::filesystem::path path_;
};

// Writes `bytes` to `path`, creating its folders.
void write_bytes(const std::filesystem::path& path, std::string_view bytes);
// The file's bytes, "" when it cannot be read.
std::string read_bytes(const std::filesystem::path& path);

}  // namespace selvod::test
