/*
 * Covers two ways to read a file: as text, with line ends made uniform and UTF-8 checked, and as
 * raw bytes with nothing changed. Both must throw when there is no readable file.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "../support/temp_dir.hpp"
#include "storefront/text_file.hpp"

namespace selvod::storefront {
namespace {

using test::write_bytes;

TEST(TextFile, LineEndsBecomeLfAndBomStays) {
  struct Case {
    std::string bytes, text;
  };
  // In the third case "\r\r\n" is a lone CR followed by a CRLF, so it gives two line ends, and
  // "\n\r" gives two as well.
  const Case cases[] = {
      {"a\r\nb\r\n", "a\nb\n"},
      {"a\rb\r", "a\nb\n"},
      {"a\r\r\nb\n\r", "a\n\nb\n\n"},
      {"\xEF\xBB\xBF底边栏\r\n", "\xEF\xBB\xBF底边栏\n"},
      {"", ""},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    const auto path = dir.path() / "t.txt";
    write_bytes(path, c.bytes);
    EXPECT_EQ(read_text_file(path), c.text) << c.bytes;
  }
}

TEST(TextFile, BytesAreTakenRaw) {
  test::TempDir dir;
  // The explicit length of 6 keeps the NUL and the byte after it.
  const std::string raw("\xFF\xD8\r\n\0\xFE", 6);
  write_bytes(dir.path() / "i.jpg", raw);
  write_bytes(dir.path() / "empty.jpg", "");
  EXPECT_EQ(read_file_bytes(dir.path() / "i.jpg"), raw);
  EXPECT_EQ(read_file_bytes(dir.path() / "empty.jpg"), "");
}

TEST(TextFile, FailuresNameTheFile) {
  test::TempDir dir;
  write_bytes(dir.path() / u8"坏.txt", "ok\xC0\xAF");  // an overlong '/'
  std::filesystem::create_directory(dir.path() / "folder");
  const char* names[] = {"坏.txt", "missing.txt", "folder"};
  for (const char* name : names) {
    try {
      read_text_file(dir.path() /
                     std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(name))));
      ADD_FAILURE() << name << " was read";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
    }
  }
  // On Linux a folder can be opened and fails only when read, so checking the open alone would not
  // catch it.
  EXPECT_THROW(read_file_bytes(dir.path() / "folder"), std::runtime_error);
}

}  // namespace
}  // namespace selvod::storefront
