/*
 * Lays out a complete store in a temporary folder, runs load_store on it under a fixed clock, and
 * checks the loaded values and the day's log file. The other tests damage one part of that layout
 * and check which error comes out and what has been written by then. The order of start-up steps
 * is what they pin down: find the root, open the log, write the start record, then read the files.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "../support/temp_dir.hpp"
#include "platform/local_clock.hpp"
#include "storefront/daily_log.hpp"
#include "storefront/startup.hpp"
#include "storefront/store.hpp"

namespace selvod::storefront {
namespace {

namespace fs = std::filesystem;
using test::read_bytes;
using test::write_bytes;

class StartupSequence : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fixed time 2026-12-21 09:08:07 gives both the start time 20261221_090807 and the log
    // file name 20261221.log.
    platform::set_clock_for_testing([] { return platform::WallClock{2026, 12, 21, 9, 8, 7}; });
    write_bytes(root() / "is_root_dir", "");
    // The three templates end in "\r\n", "\r" and "\n", and all must load with a plain "\n". The
    // QR code also holds "\r\n" but has to keep it, since it is read as bytes.
    write_bytes(root() / "template" / "home.html", "<p>home</p>\r\n");
    write_bytes(root() / "template" / "item_desc.html", "<p>item</p>\r");
    write_bytes(root() / "template" / "support.html", "<p>您好！很高兴为您服务！</p>\n");
    write_bytes(file(u8"店长二维码.jpg"), "\xFF\xD8\r\n");
    write_bytes(file(u8"商店图标.jpg"), "");
    write_bytes(file(u8"底边栏文本.txt"), "第一行\r\n第二行\r\n");
    // Each entry covers a rule: the padded name is trimmed, the 0 is replaced by the default
    // description, and the unknown key is kept.
    write_bytes(file(u8"基础配置.toml.txt"),
                "\"商城名称\" = \"  溪山茶舍  \"\r\n\"首页描述\" = 0\r\n\"其他\" = [1, 2]\r\n");
  }
  // The clock is shared by the whole program, so the fixed time would otherwise reach later tests.
  void TearDown() override { platform::set_clock_for_testing({}); }
  fs::path root() const { return dir_.path(); }
  // The char8_t names are taken as UTF-8 on every platform, whatever the local narrow encoding is.
  fs::path file(const char8_t* name) const { return root() / u8"商店配置" / name; }
  fs::path day_file() const { return root() / u8"商店配置" / "logs" / "20261221.log"; }

  test::TempDir dir_;
};

TEST_F(StartupSequence, ReadsTheWholeStoreFromBelowIt) {
  // Loading starts two levels below the marker, so the root has to be found by climbing.
  fs::create_directories(root() / "bin" / "x64");
  Logger log;
  const Store s = load_store(log, root() / "bin" / "x64");
  EXPECT_EQ(s.root_dir, root());
  EXPECT_EQ(s.items_dir, root() / u8"商店配置" / u8"商品列表");
  EXPECT_EQ(s.server_start_time, "20261221_090807");
  EXPECT_EQ(s.qr_code_bytes, "\xFF\xD8\r\n");
  EXPECT_EQ(s.site_ico_bytes, "");
  EXPECT_EQ(s.bottom_html, "第一行\n第二行\n");
  EXPECT_EQ(s.home_html, "<p>home</p>\n");
  EXPECT_EQ(s.item_desc_html, "<p>item</p>\n");
  EXPECT_EQ(s.support_html, "<p>您好！很高兴为您服务！</p>\n");
  EXPECT_EQ(*s.config.find("商城名称"), formats::Value("溪山茶舍"));
  EXPECT_EQ(*s.config.find("首页描述"), formats::Value("精选优质商品，放心选购"));
  EXPECT_TRUE(s.config.contains("其他"));
  EXPECT_EQ(s.token.size(), 32u);
  const std::string text = read_bytes(day_file());
  EXPECT_TRUE(text.ends_with("\r\n\r\n20261221_090807|启动商城\r\n")) << text;

  // Integers of any width read, and the two keys take their decimal text.
  write_bytes(file(u8"基础配置.toml.txt"),
              "\"商城名称\" = 12345678901234567890\n\"首页描述\" = 0xffff_ffff_ffff_ffff_f\n"
              "\"其他\" = {a = [-99999999999999999999]}\n");
  const Store wide = load_store(log, root() / "bin" / "x64");
  EXPECT_EQ(*wide.config.find("商城名称"), formats::Value("12345678901234567890"));
  // The literal is seventeen hex digits f, that is 2^68 - 1, which does not fit in 64 bits.
  EXPECT_EQ(*wide.config.find("首页描述"), formats::Value("295147905179352825855"));
}

TEST_F(StartupSequence, FailureNamesTheFileAndLeavesTheStartRecord) {
  struct Case {
    fs::path file;
    std::string bytes;  // empty: the file is removed
    const char* named;
  };
  // The two config cases fail in the parser: one starts with a byte order mark, the other has a
  // key outside ASCII without quotes.
  const Case cases[] = {
      {file(u8"店长二维码.jpg"), "", "店长二维码.jpg"},
      {file(u8"底边栏文本.txt"), "bad \xFF byte", "底边栏文本.txt"},
      {file(u8"基础配置.toml.txt"), "\xEF\xBB\xBF\"商城名称\" = \"x\"\n", "基础配置.toml.txt"},
      {file(u8"基础配置.toml.txt"), "商城名称 = \"x\"\n", "基础配置.toml.txt"},
      {root() / "template" / "support.html", "", "support.html"},
  };
  for (const Case& c : cases) {
    // Each round removes the whole store at its end, so the layout is written again before the
    // next file is damaged.
    SetUp();
    if (c.bytes.empty())
      fs::remove(c.file);
    else
      write_bytes(c.file, c.bytes);
    try {
      Logger log;
      load_store(log, root());
      ADD_FAILURE() << c.named << ": start-up went on";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
    }
    EXPECT_TRUE(read_bytes(day_file()).ends_with("|启动商城\r\n")) << c.named;
    // Removing the log as well keeps a start record from one round from satisfying the check in
    // the next.
    fs::remove_all(root());
    fs::create_directories(root());
  }
}

TEST_F(StartupSequence, NoMarkerCreatesNothing) {
  fs::remove(root() / "is_root_dir");
  // The fixture has already made this folder. It is removed so that the last check can tell
  // whether load_store made it again.
  fs::remove_all(root() / u8"商店配置");
  // Nothing above a temporary folder holds a marker on a test machine.
  Logger log;
  EXPECT_THROW(load_store(log, root()), StoreRootMissing);
  EXPECT_FALSE(fs::exists(root() / u8"商店配置"));
}

// The file in place of the log folder must survive unchanged, and the error must name it.
TEST_F(StartupSequence, LogsAsAFileStopsBeforeAnyRecord) {
  write_bytes(root() / u8"商店配置" / "logs", "not a folder");
  try {
    Logger log;
    load_store(log, root());
    ADD_FAILURE() << "start-up went on";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("logs"), std::string::npos) << e.what();
  }
  EXPECT_EQ(read_bytes(root() / u8"商店配置" / "logs"), "not a folder");
}

}  // namespace
}  // namespace selvod::storefront
