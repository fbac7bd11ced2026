#include <windows.h>

#include "platform/descriptors.hpp"

namespace selvod::platform {
namespace {

HANDLE native(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

// Handles made with no security attributes are not inheritable.
std::intptr_t create(const std::filesystem::path& path, DWORD access, DWORD disposition) {
  const HANDLE file = CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  return reinterpret_cast<std::intptr_t>(file);  // INVALID_HANDLE_VALUE is -1
}

}  // namespace

// Windows has no such soft limit for sockets.
void raise_descriptor_limit() {}

void keep_from_children(std::uintptr_t native_socket) {
  SetHandleInformation(reinterpret_cast<HANDLE>(native_socket), HANDLE_FLAG_INHERIT, 0);
}

InputFile::~InputFile() {
  if (handle_ != -1) CloseHandle(native(handle_));
}

bool InputFile::open(const std::filesystem::path& path) {
  const std::intptr_t file = create(path, GENERIC_READ, OPEN_EXISTING);
  if (file == -1) return false;
  if (handle_ != -1) CloseHandle(native(handle_));
  handle_ = file;
  failed_ = false;
  return true;
}

std::size_t InputFile::read(char* data, std::size_t size) {
  DWORD got = 0;
  const DWORD want = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  if (!ReadFile(native(handle_), data, want, &got, nullptr)) {
    failed_ = true;
    return 0;
  }
  return got;
}

bool InputFile::seek(std::uint64_t offset) {
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(offset);
  return SetFilePointerEx(native(handle_), to, nullptr, FILE_BEGIN) != 0;
}

bool AppendFile::open(const std::filesystem::path& path) {
  close();
  handle_ = create(path, GENERIC_WRITE, OPEN_ALWAYS);
  return handle_ != -1;
}

void AppendFile::close() {
  if (handle_ != -1) CloseHandle(native(handle_));  // a failure to close is of no consequence
  handle_ = -1;
}

bool AppendFile::append(std::string_view bytes) {
  const HANDLE file = native(handle_);
  LARGE_INTEGER before;
  if (handle_ == -1 || !GetFileSizeEx(file, &before)) return false;
  // Written at the end as it is now: with write access (needed to cut the file back)
  // the handle has no append mode of its own.
  if (!SetFilePointerEx(file, before, nullptr, FILE_BEGIN)) return false;
  std::size_t written = 0;
  while (written < bytes.size()) {
    const std::size_t left = bytes.size() - written;
    const DWORD want = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
    DWORD n = 0;
    if (!WriteFile(file, bytes.data() + written, want, &n, nullptr) || n == 0) {
      // Whatever landed is taken back (a failed call may have written part of its bytes
      // too); the append fails either way.
      if (SetFilePointerEx(file, before, nullptr, FILE_BEGIN)) SetEndOfFile(file);
      return false;
    }
    written += n;
  }
  return true;
}

}  // namespace selvod::platform
