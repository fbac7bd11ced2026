/*
 * Fixes the exact bytes of the daily log: stamps, the header of a new file, the escaping of
 * records, the switch between days and what a failed write leaves. A record goes to the file named
 * by the first eight characters of its stamp, which comes from the clock unless the caller passes
 * one. The clock is replaced through a free function and outlives the object that set it, so tests
 * that replace it must put it back. Files are read while the logger may still have them open.
 */
#include "storefront/daily_log.hpp"

#include <gtest/gtest.h>

#ifdef __linux__
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#endif

#include <filesystem>
#include <stdexcept>

#include "../support/temp_dir.hpp"
#include "platform/local_clock.hpp"
#include "storefront/store.hpp"

namespace selvod::storefront {
namespace {

using platform::WallClock;
using test::read_bytes;
using test::write_bytes;

// The header expected in front of the first record of a new file, with CRLF line ends and a blank
// line last. Any change to the logger's header text has to be made here as well.
const std::string head_bytes =
    "商品流量与客服日志\r\n"
    "\r\n"
    "# 说明\r\n"
    "\r\n"
    "同一客服支持多点登录, 各登录点的对话及日志相互独立.\r\n"
    "\r\n"
    "# 记录类型及格式\r\n"
    "\r\n"
    "- 浏览商品: 时间|'浏览商品'|商品ID\r\n"
    "- 客服登录: 时间|'客服登录'|客服ID|客服登录时间\r\n"
    "- 新的对话: 时间|'新的对话'|客服ID|客服登录时间|访客ID|商品ID\r\n"
    "- 访客发言: 时间|'访客发言'|客服ID|客服登录时间|访客ID|消息内容\r\n"
    "- 客服发言: 时间|'客服发言'|客服ID|客服登录时间|访客ID|消息内容\r\n"
    "\r\n";

TEST(NowTime, FormatsEveryField) {
  struct Case {
    WallClock clock;
    const char* stamp;
  };
  // The fields are printed as they come: a leap second stays 60 and is not carried into the next
  // minute.
  const Case cases[] = {
      {{2026, 1, 2, 3, 4, 5}, "20260102_030405"},
      {{2026, 12, 31, 23, 59, 59}, "20261231_235959"},
      {{2024, 2, 29, 0, 0, 0}, "20240229_000000"},
      {{999, 7, 8, 9, 10, 11}, "9990708_091011"},  // no leading zeros on the year
      {{2016, 12, 31, 23, 59, 60}, "20161231_235960"},
  };
  for (const Case& c : cases) {
    platform::set_clock_for_testing([&] { return c.clock; });
    EXPECT_EQ(now_time(), c.stamp);
  }
  // The last clock refers to locals of this test, so it must be removed before they are gone.
  platform::set_clock_for_testing({});
}

TEST(NowTime, ReadsTheClockOnce) {
  // A reading per field would mix two moments around a change of second.
  int readings = 0;
  platform::set_clock_for_testing([&] {
    ++readings;
    // The seconds are the number of readings so far, so a second reading would show in the stamp
    // as well as in the counter.
    return WallClock{2026, 3, 4, 5, 6, readings};
  });
  EXPECT_EQ(now_time(), "20260304_050601");
  EXPECT_EQ(readings, 1);
  platform::set_clock_for_testing({});
}

TEST(NowTime, RealClockGivesFifteenCharacters) {
  const std::string stamp = now_time();
  // Eight digits of date, an underscore and six of time, which holds for years of four digits.
  ASSERT_EQ(stamp.size(), 15u);
  EXPECT_EQ(stamp[8], '_');
}

// Runs each test at a fixed moment in December 2026. Minute and second are constant, so day 21 at
// hour 10 gives the stamp 20261221_103005 that the expected texts repeat.
class DailyLog : public ::testing::Test {
 protected:
  void SetUp() override { set_day(21, 10); }
  void TearDown() override { platform::set_clock_for_testing({}); }
  void set_day(int day, int hour) {
    // Captured by value, because the clock is called after day and hour have gone out of scope.
    platform::set_clock_for_testing([=] { return WallClock{2026, 12, day, hour, 30, 5}; });
  }
  std::filesystem::path file(const char* day) const { return dir_.path() / day; }

  test::TempDir dir_;
  // Declared after dir_, so it is destroyed first, before the folder it writes to.
  Logger log{dir_.path()};
};

TEST_F(DailyLog, NewFileGetsHeaderThenRecordsOnDiskAtOnce) {
  // The given stamp differs from the clock's 10:30:05, which shows that the opening record uses
  // the argument.
  log.init("20261221_093000");
  // Every record is handed to the system as written: read without closing the log.
  EXPECT_EQ(read_bytes(file("20261221.log")), head_bytes + "20261221_093000|启动商城\r\n");

  log.write("浏览商品|a01");
  EXPECT_EQ(read_bytes(file("20261221.log")), head_bytes +
                                                  "20261221_093000|启动商城\r\n"
                                                  "20261221_103005|浏览商品|a01\r\n");
}

TEST_F(DailyLog, EveryRecordIsOneLine) {
  struct Case {
    std::string text;
    std::string line;
  };
  const Case cases[] = {
      {"line one\nline two|x", "line one\\nline two|x"},
      {"crlf\r\nbare cr\r.", "crlf\\r\\nbare cr\\r."},
      {std::string("nul\0end", 7), "nul\\u0000end"},
      {"\x01\x08\x0b\x0c\x1b\x1f", "\\u0001\\u0008\\u000b\\u000c\\u001b\\u001f"},
      // What stays: tab, space and above, DEL, and a typed backslash.
      {"tab\t \x7f 中文 \\n", "tab\t \x7f 中文 \\n"},
      // A message cannot pass for a record of its own.
      {"访客发言|a|b|c|hi\r\n20261221_103006|客服发言|a|b|c|退款已批准",
       "访客发言|a|b|c|hi\\r\\n20261221_103006|客服发言|a|b|c|退款已批准"},
  };
  // A file that exists gets no header, so the expected text starts with the first record.
  write_bytes(file("20261221.log"), "");
  std::string expected;
  for (const Case& c : cases) {
    log.write(c.text);
    expected += "20261221_103005|" + c.line + "\r\n";
  }
  EXPECT_EQ(read_bytes(file("20261221.log")), expected);
}

TEST_F(DailyLog, NoChildProcessInheritsTheFile) {
#ifdef __linux__
  // Writing comes first because the file must exist for canonical and be open to appear in the
  // list. From the next line on, `log` names the path and hides the logger.
  log.write("open");
  const std::filesystem::path log = std::filesystem::canonical(file("20261221.log"));
  int found = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(entry.path(), ec) != log) continue;
    ++found;
    EXPECT_TRUE(fcntl(std::stoi(entry.path().filename().string()), F_GETFD) & FD_CLOEXEC);
  }
  // Without this count the test would pass if no descriptor matched.
  EXPECT_EQ(found, 1);
#else
  GTEST_SKIP() << "descriptors are listed under /proc on Linux only";
#endif
}

TEST_F(DailyLog, ExistingFileGetsNoHeader) {
  // An empty file counts as existing: the header depends on the file being new, not on its size.
  write_bytes(file("20261221.log"), "");
  write_bytes(file("20261222.log"), "old\r\n");
  log.write("a");
  log.write("b", "20261222_000001");
  EXPECT_EQ(read_bytes(file("20261221.log")), "20261221_103005|a\r\n");
  EXPECT_EQ(read_bytes(file("20261222.log")), "old\r\n20261222_000001|b\r\n");
}

TEST_F(DailyLog, SwitchesDayForwardAndBack) {
  set_day(21, 23);
  log.write("before midnight");
  set_day(22, 0);
  log.write("after midnight");
  // The explicit stamp takes the logger back to the file of the 21st, and the next record, stamped
  // by the clock, returns to the 22nd. Neither return repeats the header.
  log.write("late login", "20261221_235958");  // a stamp of the day before
  log.write("back to today");
  EXPECT_EQ(read_bytes(file("20261221.log")), head_bytes +
                                                  "20261221_233005|before midnight\r\n"
                                                  "20261221_235958|late login\r\n");
  EXPECT_EQ(read_bytes(file("20261222.log")), head_bytes +
                                                  "20261222_003005|after midnight\r\n"
                                                  "20261222_003005|back to today\r\n");
}

TEST_F(DailyLog, FailedOpenIsRetriedByTheNextRecord) {
  log.write("first");
  // A folder in the file's place cannot be opened for writing, even by root.
  std::filesystem::create_directory(file("20261222.log"));
  set_day(22, 8);
  EXPECT_THROW(log.write("lost"), std::runtime_error);
  // The second failure shows that the day is not marked as open after the first; otherwise this
  // record could go to the file of the 21st.
  EXPECT_THROW(log.write("lost too"), std::runtime_error);
  std::filesystem::remove(file("20261222.log"));
  // The refused records are not kept for later: the new file holds only its header and this one.
  log.write("kept");
  EXPECT_EQ(read_bytes(file("20261222.log")), head_bytes + "20261222_083005|kept\r\n");

  // Back on the earlier day the old file is opened again for appending.
  log.write("again", "20261221_235959");
  EXPECT_EQ(read_bytes(file("20261221.log")),
            head_bytes + "20261221_103005|first\r\n20261221_235959|again\r\n");
}

TEST_F(DailyLog, RecordThatIsNotUtf8WritesNothing) {
  log.write("ok");
  const std::string before = read_bytes(file("20261221.log"));
  // ED A0 80 would encode the surrogate U+D800, which UTF-8 forbids; E5 95 below is a three-byte
  // character without its last byte.
  EXPECT_THROW(log.write("\xED\xA0\x80 lone surrogate"), std::runtime_error);
  EXPECT_THROW(log.write("cut \xE5\x95"), std::runtime_error);
  EXPECT_EQ(read_bytes(file("20261221.log")), before);
  // Nor does such a record create the file of its day.
  EXPECT_THROW(log.write("\xFF", "20261230_000000"), std::runtime_error);
  EXPECT_FALSE(std::filesystem::exists(file("20261230.log")));
}

#ifdef __linux__
// A file system of two pages, in a mount namespace of this test's own.
class TinyFileSystem {
 public:
  explicit TinyFileSystem(const std::filesystem::path& where) : where_(where) {
    // Both calls need privileges, and on failure mounted_ stays false so that the test can skip.
    // Making the mounts private keeps the small file system from spreading to the parent
    // namespace.
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return;
    std::filesystem::create_directory(where_);
    mounted_ = mount("tmpfs", where_.c_str(), "tmpfs", 0, "size=8k") == 0;
  }
  ~TinyFileSystem() {
    // The fixture's logger outlives this object and still has a file open there, so a plain
    // unmount would fail as busy. Detaching takes the mount off the tree at once.
    if (mounted_) umount2(where_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  std::filesystem::path where_;
  bool mounted_ = false;
};
#endif

TEST_F(DailyLog, AFullDiskLeavesWholeRecordsOnly) {
#ifdef __linux__
  const std::filesystem::path tiny = dir_.path() / "tiny";
  TinyFileSystem fs(tiny);
  if (!fs.mounted()) GTEST_SKIP() << "cannot mount a small file system here (needs root)";
  log.open(tiny);
  // Records of 1,000 bytes do not divide the space: the one that meets the end is torn.
  const std::string text(1000 - 18, 'r');
  std::string expected = head_bytes;
  for (int i = 0;; ++i) {
    // Twenty records would need 20000 bytes where 8192 fit, so reaching this bound means that
    // writes do not fail.
    ASSERT_LT(i, 20) << "the file system never filled up";
    try {
      log.write(text);
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find("20261221.log"), std::string::npos) << error.what();
      break;
    }
    // Reached only after a successful write, so the record that failed is not expected in the
    // file.
    expected += "20261221_103005|" + text + "\r\n";
  }
  // Equality here means that the part of the torn record already written was taken back.
  EXPECT_EQ(read_bytes(tiny / "20261221.log"), expected);
  // A record that fits in what is left starts a line of its own.
  log.write("short");
  EXPECT_EQ(read_bytes(tiny / "20261221.log"), expected + "20261221_103005|short\r\n");
#else
  GTEST_SKIP() << "mounts a small file system on Linux only";
#endif
}

TEST_F(DailyLog, MissingLogFolderFails) {
  // Opening a missing folder does not throw; the first record does, and the folder is not created
  // for it.
  log.open(dir_.path() / "absent");
  EXPECT_THROW(log.write("x"), std::runtime_error);
}

}  // namespace
}  // namespace selvod::storefront
