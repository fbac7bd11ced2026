#include <windows.h>

#include <string_view>
#include <system_error>

#include "platform/folders.hpp"

namespace selvod::platform {
namespace {

bool separator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

// Length of the part of `text` that names the top of its volume, or 0 when it names none:
// "C:\", "\\server\share", "\\?\C:\" and "\\?\UNC\server\share".
std::size_t volume_top_length(std::wstring_view text) {
  std::size_t at = 0;
  bool unc = false;
  if (text.starts_with(L"\\\\?\\UNC\\")) {
    at = 8;
    unc = true;
  } else if (text.starts_with(L"\\\\?\\")) {
    at = 4;
  } else if (text.size() >= 2 && separator(text[0]) && separator(text[1])) {
    at = 2;
    unc = true;
  }
  if (unc) {
    // Server, then share: each a run of non-separators.
    for (int part = 0; part < 2; ++part) {
      const std::size_t start = at;
      while (at < text.size() && !separator(text[at])) ++at;
      if (at == start) return 0;
      if (part == 0) {
        if (at == text.size()) return 0;
        ++at;
      }
    }
    return at;
  }
  if (text.size() >= at + 2 && text[at + 1] == L':' &&
      ((text[at] >= L'A' && text[at] <= L'Z') || (text[at] >= L'a' && text[at] <= L'z')))
    return at + 2 + (text.size() > at + 2 && separator(text[at + 2]) ? 1 : 0);
  return 0;
}

}  // namespace

std::filesystem::path parent_folder(const std::filesystem::path& folder) {
  std::wstring_view text = folder.native();
  const std::size_t top = volume_top_length(text);
  while (text.size() > top && separator(text.back())) text.remove_suffix(1);
  if (top != 0 && text.size() <= top) return folder;
  // std::filesystem takes "\\?" for a server name and would climb above "\\?\C:\".
  std::filesystem::path parent = folder.parent_path();
  if (parent.native().size() < top) parent = std::filesystem::path(text.substr(0, top));
  return parent;
}

bool entry_exists(const std::filesystem::path& path) {
  // Opening for no access at all follows links and needs no rights on the entry itself;
  // FILE_FLAG_BACKUP_SEMANTICS lets folders open too.
  HANDLE entry =
      CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (entry != INVALID_HANDLE_VALUE) {
    CloseHandle(entry);
    return true;
  }
  const DWORD error = GetLastError();
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DIRECTORY:
    case ERROR_NOT_READY:
    case ERROR_INVALID_DRIVE:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_CANT_RESOLVE_FILENAME:
      return false;
    case ERROR_SHARING_VIOLATION:  // held open exclusively: it is there
      return true;
    default:
      throw std::filesystem::filesystem_error(
          "cannot test for an entry", path,
          std::error_code(static_cast<int>(error), std::system_category()));
  }
}

}  // namespace selvod::platform
