// The licence page's layout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storefront/license_page.hpp"

namespace selvod::storefront {
namespace {

// A text with n newlines gives n + 1 pieces, so "a\n" yields "a" and an empty string. On the last
// piece end is npos, and substr cuts the huge length down to what is left.
std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    lines.emplace_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return lines;
    start = end + 1;
  }
}

TEST(LicensePage, HasTheFixedLayout) {
  const std::string_view page = license_page();
  const std::vector<std::string> lines = split_lines(page);
  ASSERT_EQ(lines.size(), 192u);
  // Only the second line may vary in length; 10714 counts the bytes of all the others plus the 191
  // newlines between the 192 lines.
  EXPECT_EQ(page.size(), 10714 + lines[1].size());
  EXPECT_EQ(lines[0], "<pre>");
  EXPECT_FALSE(lines[1].empty());
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], "Licensed under the Apache License, Version 2.0 (the \"License\");");
  EXPECT_EQ(lines[7], "      http://www.apache.org/licenses/LICENSE-2.0");
  EXPECT_EQ(lines[13], "limitations under the License.");
  EXPECT_EQ(lines[14], "");
  EXPECT_EQ(lines[15], "                                 Apache License");
  EXPECT_EQ(lines[190], "   END OF TERMS AND CONDITIONS");
  EXPECT_EQ(lines[191], "</pre>");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(i + 1);
    const std::string& line = lines[i];
    EXPECT_EQ(line.find_first_of("\r\t"), std::string::npos);
    EXPECT_TRUE(line.empty() || line.back() != ' ');
    // Inside the pre element a raw angle bracket would be read as markup, so only the two tag
    // lines may hold one.
    if (i != 0 && i != 191) {
      EXPECT_EQ(line.find_first_of("<>"), std::string::npos);
    }
    if (i != 1) {
      // Without the cast, a byte such as 0xE5 would be negative where char is signed and would
      // pass as ASCII.
      for (char c : line) EXPECT_LT(static_cast<unsigned char>(c), 0x80);
    }
  }
}

}  // namespace
}  // namespace selvod::storefront
