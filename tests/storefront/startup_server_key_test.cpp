#include "storefront/server_key.hpp"

#include <gtest/gtest.h>

#include <set>

namespace selvod::storefront {
namespace {

TEST(ServerKey, ThirtyTwoDigitsAndLettersDrawnAnew) {
  std::set<std::string> keys;
  for (int i = 0; i < 20; ++i) {
    const std::string key = draw_server_key();
    ASSERT_EQ(key.size(), 32u);
    for (char c : key) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << key;
    keys.insert(key);
  }
  EXPECT_EQ(keys.size(), 20u);
}

TEST(ServerKey, BytesBeyondAnEvenShareAreDrawnAgain) {
  // 248..255 would favour the first eight characters; they must be skipped.
  const unsigned char cycle[] = {0, 9, 10, 35, 36, 61, 62, 247, 248, 255};
  std::size_t next = 0;
  int calls = 0;
  const std::string key = draw_server_key([&](std::span<unsigned char> out) {
    ++calls;
    for (unsigned char& b : out) b = cycle[next++ % std::size(cycle)];
  });
  EXPECT_EQ(key, "09azAZ0Z09azAZ0Z09azAZ0Z09azAZ0Z");

  // A source of nothing but rejected bytes at first still ends with a full key.
  calls = 0;
  const std::string late = draw_server_key([&](std::span<unsigned char> out) {
    for (unsigned char& b : out) b = calls < 3 ? 250 : 1;
    ++calls;
  });
  EXPECT_EQ(late, std::string(32, '1'));
  EXPECT_GE(calls, 4);
}

}  // namespace
}  // namespace selvod::storefront
