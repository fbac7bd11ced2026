// Windows-only behaviour of the platform layer, run under wine.
#include <winsock2.h>
// winsock2.h first: windows.h would bring in the older socket header.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iostream>

#include "platform/descriptors.hpp"
#include "platform/folders.hpp"
#include "platform/process.hpp"
#include "platform/utf8_path.hpp"

namespace {

namespace fs = std::filesystem;
using namespace selvod::platform;

TEST(ParentFolder, DriveAndShareRootsAreTheirOwnParents) {
  struct Case {
    const wchar_t* folder;
    const wchar_t* parent;
  };
  const Case cases[] = {
      {L"C:\\shop\\bin", L"C:\\shop"},
      {L"C:\\shop", L"C:\\"},
      {L"C:\\", L"C:\\"},
      {L"c:/", L"c:/"},
      {L"\\\\server\\share\\shop\\bin", L"\\\\server\\share\\shop"},
      {L"\\\\server\\share\\shop", L"\\\\server\\share"},
      {L"\\\\server\\share", L"\\\\server\\share"},
      {L"\\\\server\\share\\", L"\\\\server\\share\\"},
      {L"\\\\?\\C:\\shop", L"\\\\?\\C:\\"},
      {L"\\\\?\\C:\\", L"\\\\?\\C:\\"},
      {L"\\\\?\\UNC\\server\\share\\shop", L"\\\\?\\UNC\\server\\share"},
      {L"\\\\?\\UNC\\server\\share", L"\\\\?\\UNC\\server\\share"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parent_folder(c.folder).native(), std::wstring(c.parent))
        << path_to_utf8(fs::path(c.folder));
  }
  // A hundred climbs from deep inside a drive end on the drive root.
  fs::path folder = L"D:\\a\\b\\c";
  for (int i = 0; i < 100; ++i) folder = parent_folder(folder);
  EXPECT_EQ(folder.native(), L"D:\\");
}

TEST(Utf8Path, ChineseNamesTravelAsWideCharacters) {
  const fs::path name = path_from_utf8("商品列表");
  EXPECT_EQ(name.native(), L"\u5546\u54c1\u5217\u8868");
  EXPECT_EQ(path_to_utf8(name), "商品列表");

  const fs::path folder = fs::temp_directory_path() / path_from_utf8("商店配置-测试");
  fs::remove_all(folder);
  fs::create_directories(folder / path_from_utf8("客服列表"));
  std::ofstream(folder / path_from_utf8("基础配置.toml.txt"), std::ios::binary) << "x";
  // The system itself sees the names: list them through the wide API.
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW((folder / L"*.txt").c_str(), &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  EXPECT_EQ(std::wstring(found.cFileName), L"\u57fa\u7840\u914d\u7f6e.toml.txt");
  FindClose(search);
  EXPECT_TRUE(entry_exists(folder / path_from_utf8("客服列表")));
  EXPECT_FALSE(entry_exists(folder / L"bad?name"));  // not a valid name: no marker
  fs::remove_all(folder);
}

TEST(ExecutablePath, IsTheRunningProgramsOwnFile) {
  const fs::path self = executable_path();
  EXPECT_TRUE(self.is_absolute()) << path_to_utf8(self);
  EXPECT_EQ(self.filename(), fs::path(L"platform_tests.exe"));
  EXPECT_TRUE(fs::is_regular_file(self));
  EXPECT_FALSE(self.native().starts_with(L"\\\\?\\"));
}

TEST(StandardStreams, MissingOnesAreBoundToTheNullDevice) {
  // Take standard output away as a windowed process finds it, then bind it again.
  const HANDLE saved = GetStdHandle(STD_OUTPUT_HANDLE);
  SetStdHandle(STD_OUTPUT_HANDLE, nullptr);
  bind_missing_standard_streams();
  const HANDLE bound = GetStdHandle(STD_OUTPUT_HANDLE);
  ASSERT_NE(bound, nullptr);
  ASSERT_NE(bound, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(bound, "x", 1, &written, nullptr));
  EXPECT_EQ(written, 1u);
  CloseHandle(bound);
  SetStdHandle(STD_OUTPUT_HANDLE, saved);

  // Streams that are there stay as they are.
  bind_missing_standard_streams();
  EXPECT_EQ(GetStdHandle(STD_OUTPUT_HANDLE), saved);
  std::cout << std::flush;
  EXPECT_TRUE(std::cout.good());
}

TEST(Descriptors, ASocketKeptFromChildrenIsNotInheritable) {
  WSADATA data;
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  const SOCKET socket =
      WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
  ASSERT_NE(socket, INVALID_SOCKET);
  DWORD flags = 0;
  ASSERT_TRUE(GetHandleInformation(reinterpret_cast<HANDLE>(socket), &flags));
  EXPECT_TRUE(flags & HANDLE_FLAG_INHERIT);  // as the socket library makes it
  keep_from_children(socket);
  ASSERT_TRUE(GetHandleInformation(reinterpret_cast<HANDLE>(socket), &flags));
  EXPECT_FALSE(flags & HANDLE_FLAG_INHERIT);
  closesocket(socket);
  WSACleanup();
}

}  // namespace
