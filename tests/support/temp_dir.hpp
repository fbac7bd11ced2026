#pragma once
// A fresh folder under the system's temporary folder, removed with its
// contents on destruction.
#include <filesystem>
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

}  // namespace selvod::test
