/*
 * Builds a small tree of real files, folders and links under the temporary folder and asks
 * entry_exists about paths in it; parent_folder is checked on fixed paths outside it. Each
 * EntryExists test gets a fresh tree from SetUp, which TearDown removes.
 */
#include "platform/folders.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/utf8_path.hpp"

namespace {

namespace fs = std::filesystem;
using namespace selvod::platform;

class EntryExists : public testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            path_from_utf8("folders-" +
                           std::to_string(testing::UnitTest::GetInstance()->random_seed()) + "-" +
                           testing::UnitTest::GetInstance()->current_test_info()->name());
    // The seed and the test name can repeat between runs, so a tree left by an interrupted run is
    // cleared first.
    fs::remove_all(root_);
    fs::create_directories(root_ / path_from_utf8("商店配置"));
    std::ofstream(root_ / path_from_utf8("商店配置") / "is_root_dir") << "";
    fs::create_directory(root_ / "marker_folder");
    fs::create_directory(root_ / "marker_folder" / "is_root_dir");
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_F(EntryExists, FilesAndFoldersCountMissingPartsDoNot) {
  const fs::path shop = root_ / path_from_utf8("商店配置");
  EXPECT_TRUE(entry_exists(shop / "is_root_dir"));                     // a file, Chinese folder
  EXPECT_TRUE(entry_exists(root_ / "marker_folder" / "is_root_dir"));  // a folder
  EXPECT_FALSE(entry_exists(root_ / "is_root_dir"));                   // missing
  EXPECT_FALSE(entry_exists(root_ / "no_such" / "is_root_dir"));       // missing parent
  EXPECT_FALSE(entry_exists(shop / "is_root_dir" / "is_root_dir"));    // parent is a file
}

#ifndef _WIN32
TEST_F(EntryExists, LinksCountOnlyWhenTheyLeadSomewhere) {
  fs::create_symlink(root_ / "marker_folder", root_ / "good");
  fs::create_symlink(root_ / "nowhere", root_ / "dangling");
  // This link points to itself, so following it ends in an error rather than a plain not-found;
  // the answer must still be false, not an exception.
  fs::create_symlink(root_ / "loop", root_ / "loop");
  EXPECT_TRUE(entry_exists(root_ / "good"));
  EXPECT_FALSE(entry_exists(root_ / "dangling"));
  EXPECT_FALSE(entry_exists(root_ / "loop"));
}

TEST(ParentFolder, StopsAtTheRoot) {
  EXPECT_EQ(parent_folder("/a/b"), fs::path("/a"));
  EXPECT_EQ(parent_folder("/a"), fs::path("/"));
  // The root is its own parent, so a walk upwards has to stop when the path no longer changes.
  EXPECT_EQ(parent_folder("/"), fs::path("/"));
}
#endif

}  // namespace
