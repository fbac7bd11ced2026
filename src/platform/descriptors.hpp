#pragma once
// The process's own descriptors (handles on Windows): how many it may hold, and that
// none of them reaches a child process such as the browser opener.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace selvod::platform {

// Raises the soft limit on open descriptors to the hard limit, so that idle connections
// do not cap the shop at the desktop default. Nothing to do on Windows; failures are ignored.
void raise_descriptor_limit();

// Keeps a socket, given by its native descriptor or handle, from any child process.
void keep_from_children(std::uintptr_t native_socket);

// A file opened for reading that no child process inherits.
class InputFile {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  // False when the file cannot be opened.
  bool open(const std::filesystem::path& path);
  // Reads up to `size` bytes; 0 at the end of the file and after a read error (`failed`).
  std::size_t read(char* data, std::size_t size);
  bool failed() const { return failed_; }
  bool seek(std::uint64_t offset);

 private:
  std::intptr_t handle_ = -1;
  bool failed_ = false;
};

// A file opened for appending, created when absent, that no child process inherits.
// Each append is one write to the system, with no buffer in between.
class AppendFile {
 public:
  AppendFile() = default;
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;
  ~AppendFile() { close(); }

  bool open(const std::filesystem::path& path);
  void close();
  // Appends `bytes` whole, or returns false. A write that fails part-way (a full disk)
  // is taken back: the file is cut to its length before, so it holds whole appends only.
  bool append(std::string_view bytes);

 private:
  std::intptr_t handle_ = -1;
};

}  // namespace selvod::platform
