/*
 * Exercises the append and read wrappers on real files, then checks on Linux that neither their
 * descriptors nor a socket given to keep_from_children pass to a child process. Each fixture test
 * works in a folder of its own, emptied before and removed after it. The Linux checks find a
 * wrapper's descriptor by looking up its path among the links in /proc/self/fd. The last test
 * changes the descriptor limit of the whole test process.
 */
#include "platform/descriptors.hpp"

#include <gtest/gtest.h>

#ifdef __linux__
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <fstream>
#include <iterator>
#include <string>

#include "platform/utf8_path.hpp"

namespace {

namespace fs = std::filesystem;
using namespace selvod::platform;

class Files : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           path_from_utf8("descriptors-" +
                          std::to_string(testing::UnitTest::GetInstance()->random_seed()) + "-" +
                          testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was cut short may have left this folder behind, and AppendFile would extend the
    // old files.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string content(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path dir_;
};

TEST_F(Files, AppendsCreateThenExtendTheFile) {
  const fs::path path = dir_ / path_from_utf8("日志.log");
  {
    AppendFile file;
    ASSERT_TRUE(file.open(path));
    EXPECT_TRUE(file.append("one\r\n"));
    // An empty append succeeds and adds nothing, as the content check after it shows.
    EXPECT_TRUE(file.append(""));
    EXPECT_EQ(content(path), "one\r\n");  // on disk without closing
  }
  AppendFile again;
  ASSERT_TRUE(again.open(path));
  EXPECT_TRUE(again.append("two\r\n"));
  EXPECT_EQ(content(path), "one\r\ntwo\r\n");
  again.close();
  EXPECT_FALSE(again.append("closed"));
  // Opening creates a missing file but not a missing folder.
  EXPECT_FALSE(again.open(dir_ / "absent" / "x.log"));
}

TEST_F(Files, InputReadsFromAnyOffset) {
  const fs::path path = dir_ / "data.bin";
  std::string data;
  // Since 7 is odd, i * 7 runs through all 256 byte values, so zero bytes, CR and LF must come
  // back unchanged.
  for (int i = 0; i < 70000; ++i) data += static_cast<char>(i * 7);
  std::ofstream(path, std::ios::binary) << data;

  InputFile in;
  EXPECT_FALSE(in.open(dir_ / "absent.bin"));
  ASSERT_TRUE(in.open(path));
  std::string read;
  char piece[4096];
  while (const std::size_t n = in.read(piece, sizeof piece)) read.append(piece, n);
  // A read of 0 ends the loop at the end of the file as well as on an error; failed() tells them
  // apart.
  EXPECT_FALSE(in.failed());
  EXPECT_EQ(read, data);
  // Seeking must also work once the end was reached. From 69990 only 10 of the 70000 bytes remain,
  // so the read is short.
  ASSERT_TRUE(in.seek(69990));
  EXPECT_EQ(in.read(piece, sizeof piece), 10u);
  EXPECT_EQ(std::string(piece, 10), data.substr(69990));
}

#ifdef __linux__
// The descriptor open on `path`, or -1.
int descriptor_of(const fs::path& path) {
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    // The link target is compared as a whole, so `path` must be absolute and free of symbolic
    // links.
    if (fs::read_symlink(entry.path(), ec) == path) return std::stoi(entry.path().filename());
  }
  return -1;
}

TEST_F(Files, NoChildProcessInheritsThem) {
  const fs::path path = fs::canonical(dir_) / "f";
  AppendFile out;
  ASSERT_TRUE(out.open(path));
  const int appending = descriptor_of(path);
  ASSERT_NE(appending, -1);
  EXPECT_TRUE(fcntl(appending, F_GETFD) & FD_CLOEXEC);
  out.close();
  InputFile in;
  ASSERT_TRUE(in.open(path));
  const int reading = descriptor_of(path);
  ASSERT_NE(reading, -1);
  EXPECT_TRUE(fcntl(reading, F_GETFD) & FD_CLOEXEC);

  const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_NE(socket, -1);
  // Without this the check after keep_from_children would prove nothing.
  ASSERT_FALSE(fcntl(socket, F_GETFD) & FD_CLOEXEC);
  keep_from_children(static_cast<std::uintptr_t>(socket));
  EXPECT_TRUE(fcntl(socket, F_GETFD) & FD_CLOEXEC);
  ::close(socket);
}

TEST(DescriptorLimit, SoftLimitIsRaisedToTheHardLimit) {
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  if (limit.rlim_max < 256) GTEST_SKIP() << "hard limit too low to lower the soft one";
  // A soft limit of 128 under a hard limit of at least 256 leaves a gap to close.
  limit.rlim_cur = 128;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
  raise_descriptor_limit();
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  EXPECT_EQ(limit.rlim_cur, limit.rlim_max);
}
#endif

}  // namespace
