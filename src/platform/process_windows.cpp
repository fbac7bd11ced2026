#include <windows.h>
// windows.h first: the runtime, shell and COM headers below need its types.
#include <fcntl.h>
#include <io.h>
#include <objbase.h>
#include <shellapi.h>

#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "platform/process.hpp"
#include "platform/utf8_path.hpp"

namespace selvod::platform {
namespace {

std::system_error last_error(const char* what) {
  return std::system_error(static_cast<int>(GetLastError()), std::system_category(), what);
}

std::wstring module_file_name() {
  // Long paths exceed MAX_PATH; grow until the name fits (the system limit is 32767).
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD size =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (size == 0) throw last_error("cannot read the executable's path");
    if (size < buffer.size()) return std::wstring(buffer.data(), size);
    if (buffer.size() >= 32768) throw last_error("the executable's path is too long");
    buffer.resize(buffer.size() * 2);
  }
}

// The final path comes back as \\?\C:\... or \\?\UNC\server\share\...; the plain form
// keeps drive and share roots recognisable to the folder search above it.
std::wstring without_long_prefix(std::wstring path) {
  if (path.starts_with(L"\\\\?\\UNC\\")) return L"\\\\" + path.substr(8);
  if (path.starts_with(L"\\\\?\\")) return path.substr(4);
  return path;
}

std::wstring final_path(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return path;
  std::vector<wchar_t> buffer(MAX_PATH);
  DWORD size = 0;
  for (;;) {
    size = GetFinalPathNameByHandleW(file, buffer.data(), static_cast<DWORD>(buffer.size()),
                                     FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (size < buffer.size()) break;
    buffer.resize(size + 1);  // too small: size is the length needed
  }
  CloseHandle(file);
  // Without a final name (a file system that cannot tell), the module's own name serves.
  if (size == 0) return path;
  return without_long_prefix(std::wstring(buffer.data(), size));
}

bool usable(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  SetLastError(NO_ERROR);
  return GetFileType(handle) != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR;
}

// One standard stream at three levels: the process's handle, the C runtime's descriptor
// and its FILE, and the C++ streams on top of that FILE.
void bind_to_null(DWORD which, int fd, FILE* file, std::initializer_list<std::ios*> streams,
                  std::ios_base::openmode mode) {
  if (!usable(GetStdHandle(which))) {
    HANDLE null =
        CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (null != INVALID_HANDLE_VALUE) SetStdHandle(which, null);
  }
  if (_get_osfhandle(fd) < 0) {
    const int null =
        _wopen(L"NUL", ((mode & std::ios_base::out) ? _O_WRONLY : _O_RDONLY) | _O_NOINHERIT);
    if (null >= 0 && null != fd) {
      _dup2(null, fd);
      _close(null);
    }
  }
  // A FILE that started without a descriptor cannot be reopened on every runtime (freopen
  // refuses it), so the C++ streams get a buffer of their own on the null device.
  if (_fileno(file) < 0) {
    // Never freed: the C++ streams flush through it while the process ends.
    static std::filebuf* const buffers = new std::filebuf[3];
    std::filebuf& buffer = buffers[fd];
    if (buffer.open("NUL", mode)) {
      for (std::ios* stream : streams) {
        stream->rdbuf(&buffer);
        stream->clear();
      }
    }
  }
}

// A windowed process may start without standard streams; bind them before main runs,
// so that nothing written early can fail. This file is always linked: start-up needs
// executable_path.
const bool standard_streams_bound = (bind_missing_standard_streams(), true);

}  // namespace

std::filesystem::path executable_path() {
  return std::filesystem::path(final_path(module_file_name()));
}

void open_browser_tab(const std::string& address) {
  // The shell may hand the address to extensions that need COM on this thread.
  static const HRESULT com =
      CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  (void)com;
  const std::wstring wide = path_from_utf8(address).wstring();
  // Values up to 32 are the shell's own error codes; anything above means it started.
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (result <= 32)
    throw std::runtime_error("cannot open the browser for " + address + " (shell error " +
                             std::to_string(result) + ")");
}

void bind_missing_standard_streams() {
  bind_to_null(STD_INPUT_HANDLE, 0, stdin, {&std::cin}, std::ios_base::in);
  bind_to_null(STD_OUTPUT_HANDLE, 1, stdout, {&std::cout}, std::ios_base::out);
  bind_to_null(STD_ERROR_HANDLE, 2, stderr, {&std::cerr, &std::clog}, std::ios_base::out);
}

}  // namespace selvod::platform
