/*
 * Runs a path check over two tables, one of paths it must refuse because of how Windows reads them
 * and one of paths it must accept. Near misses such as COM10 and CONSOLE.txt in the second table
 * make a match by prefix alone fail.
 */
#include "platform/windows_names.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace {

using selvod::platform::refused_on_windows;

TEST(WindowsNames, RefusesWhatWindowsWouldReadOtherwise) {
  // Device names count in either letter case, with extensions, and with a space before the dot.
  // The bytes C2 B9 are a superscript one in UTF-8, which Windows takes as a port digit.
  const std::string_view refused[] = {
      "a01\\..\\..\\secret",       // backslash separators
      "C:/Windows/win.ini",        // a drive
      "C:secret",                  // drive-relative
      "a01/photo.jpg:hidden",      // an alternate stream
      "a01/info.toml.txt::$DATA",  // the default stream under another name
      "CON",
      "a01/nul",
      "a01/Nul.txt",
      "a01/aux.tar.gz",
      "prn",
      "a01/COM1",
      "a01/com9.jpg",
      "a01/LPT0",
      "a01/lpt1 .txt",
      "a01/COM\xC2\xB9",
      "a01/conout$",
      "a01/.. /.. /secret",  // ".. " climbs once its space goes
      "a01/.../x",
      "a01/info.toml.txt.",
      "a01/name ",
      "a01/a<b",
      "a01/a|b",
      "a01/a\"b",
      "a01/a?b",
      "a01/a*b",
      "a01/tab\there",
  };
  for (std::string_view path : refused) EXPECT_TRUE(refused_on_windows(path)) << path;
}

TEST(WindowsNames, LeavesPlainNamesToTheLexicalCheck) {
  // Accepting a01/../b02/x means this check alone does not keep a path inside its folder.
  const std::string_view allowed[] = {
      "a01/photo.jpg",
      "a01/info.toml.txt",
      "a01/茶叶 图片.png",
      "a01/CONSOLE.txt",
      "a01/COM10",
      "a01/LPT",
      "a01/console",
      "a01/.hidden",
      "a01/../b02/x",
      "a01/./x",
      "a01/",
      "",
      "a01/nulls.txt",
      "a01/a b.c",
  };
  for (std::string_view path : allowed) EXPECT_FALSE(refused_on_windows(path)) << path;
}

}  // namespace
