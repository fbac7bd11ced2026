/*
 * Checks the climb from a start folder towards the top of the file system in search of an entry
 * named is_root_dir. The tests place markers at different heights in a temporary tree and expect
 * the nearest usable one, or nullopt when there is none within reach.
 */
#include "storefront/store_root.hpp"

#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"

namespace selvod::storefront {
namespace {

namespace fs = std::filesystem;

class StoreRoot : public ::testing::Test {
 protected:
  // The executable would sit in root/a/b.
  void SetUp() override { fs::create_directories(start()); }
  fs::path root() const { return dir_.path(); }
  fs::path start() const { return dir_.path() / "a" / "b"; }
  test::TempDir dir_;
};

TEST_F(StoreRoot, OwnFolder) {
  test::write_bytes(start() / "is_root_dir", "");
  EXPECT_EQ(find_store_root(start()), start());
}

TEST_F(StoreRoot, TwoLevelsUpAndTheLowerMarkerWins) {
  fs::create_directory(root() / "is_root_dir");  // a folder serves as well as a file
  EXPECT_EQ(find_store_root(start()), root());
  test::write_bytes(root() / "a" / "is_root_dir", "not read");
  EXPECT_EQ(find_store_root(start()), root() / "a");
}

TEST_F(StoreRoot, LinkCountsOnlyWhenItLeadsSomewhere) {
  test::write_bytes(root() / "is_root_dir", "");
  // The target does not exist, so this nearer marker is passed over and the one in root() is
  // found.
  fs::create_symlink(root() / "nowhere", root() / "a" / "is_root_dir");
  EXPECT_EQ(find_store_root(start()), root());
  fs::create_symlink(root() / "is_root_dir", start() / "is_root_dir");
  EXPECT_EQ(find_store_root(start()), start());
}

// Looking for a marker below a plain file must count as not found and must not throw; the climb
// then goes through b and a to root().
TEST_F(StoreRoot, StartThatIsNoFolderGoesOnUpwards) {
  test::write_bytes(root() / "is_root_dir", "");
  test::write_bytes(start() / "file", "");
  EXPECT_EQ(find_store_root(start() / "file"), root());
}

TEST_F(StoreRoot, NoMarkerAnywhere) {
  EXPECT_EQ(find_store_root(start()), std::nullopt);
  // The search only looks and must not leave a marker behind.
  EXPECT_FALSE(fs::exists(start() / "is_root_dir"));
}

TEST_F(StoreRoot, AtMostOneHundredProbes) {
  fs::path deep = root() / "deep";
  for (int i = 0; i < 100; ++i) deep /= "d";
  fs::create_directories(deep);
  // deep is probe 1; root()/"deep" is probe 101 and root() probe 102.
  test::write_bytes(root() / "deep" / "d" / "is_root_dir", "");
  // The hundred "d" folders take probes 100 down to 1 from top to bottom, so this marker is met on
  // the last probe allowed. The next one, a level higher, is out of reach.
  EXPECT_EQ(find_store_root(deep), root() / "deep" / "d");
  fs::remove(root() / "deep" / "d" / "is_root_dir");
  test::write_bytes(root() / "deep" / "is_root_dir", "");
  EXPECT_EQ(find_store_root(deep), std::nullopt);
}

TEST(StoreRootTop, ParentOfTheTopIsItself) {
  // The probes stay on "/" once they reach it; nothing there holds the marker.
  if (fs::exists("/is_root_dir")) GTEST_SKIP() << "/is_root_dir exists on this machine";
  EXPECT_EQ(find_store_root("/"), std::nullopt);
}

}  // namespace
}  // namespace selvod::storefront
