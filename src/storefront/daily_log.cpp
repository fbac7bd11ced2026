#include "storefront/daily_log.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "formats/text.hpp"
#include "platform/local_clock.hpp"
#include "platform/utf8_path.hpp"
#include "storefront/store.hpp"

namespace selvod::storefront {
namespace {

// The header of every day file the log creates; its line feeds become CR LF on disk.
constexpr std::string_view log_head =
    "商品流量与客服日志\n"
    "\n"
    "# 说明\n"
    "\n"
    "同一客服支持多点登录, 各登录点的对话及日志相互独立.\n"
    "\n"
    "# 记录类型及格式\n"
    "\n"
    "- 浏览商品: 时间|'浏览商品'|商品ID\n"
    "- 客服登录: 时间|'客服登录'|客服ID|客服登录时间\n"
    "- 新的对话: 时间|'新的对话'|客服ID|客服登录时间|访客ID|商品ID\n"
    "- 访客发言: 时间|'访客发言'|客服ID|客服登录时间|访客ID|消息内容\n"
    "- 客服发言: 时间|'客服发言'|客服ID|客服登录时间|访客ID|消息内容";

struct LogState {
  std::string today;  // day key of `file`; empty while no file is open
  std::ofstream file;
};

LogState& state() {
  static LogState instance;
  return instance;
}

std::string with_crlf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Writes and hands the bytes to the operating system, so a killed process loses nothing.
void put(std::ofstream& file, std::string_view bytes, const std::filesystem::path& path) {
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  file.flush();
  if (!file) throw std::runtime_error("cannot write the log file " + platform::path_to_utf8(path));
}

// Opens the file of `day`, creating it with the header. The day is taken over only
// once its file is open, so after a failure the next record tries again.
void switch_to(LogState& log, const std::string& day) {
  if (log.file.is_open()) log.file.close();  // a failure to close is of no consequence
  log.file.clear();
  log.today.clear();

  const std::filesystem::path path = store().logs_dir / platform::path_from_utf8(day + ".log");
  const bool existed = std::filesystem::exists(path);
  std::ofstream file(path, std::ios::binary | std::ios::app);
  if (!file) throw std::runtime_error("cannot open the log file " + platform::path_to_utf8(path));
  if (!existed) put(file, with_crlf(std::string(log_head) + "\n\n"), path);
  log.file = std::move(file);
  log.today = day;
}

std::string two_digits(int n) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02d", n);
  return buffer;
}

}  // namespace

std::string now_time() {
  const platform::WallClock t = platform::local_now();
  return std::to_string(t.year) + two_digits(t.month) + two_digits(t.day) + "_" +
         two_digits(t.hour) + two_digits(t.minute) + two_digits(t.second);
}

void Logger::init() {
  write("启动商城", store().server_start_time);
}

void Logger::write(std::string_view text, std::string_view now) {
  if (!formats::is_valid_utf8(text))
    throw std::runtime_error("a log record is not valid UTF-8 text");
  const std::string stamp = now.empty() ? now_time() : std::string(now);
  const std::string day = stamp.substr(0, 8);

  LogState& log = state();
  if (day != log.today) switch_to(log, day);
  const std::filesystem::path path = store().logs_dir / platform::path_from_utf8(day + ".log");
  put(log.file, with_crlf(stamp + "|" + std::string(text) + "\n"), path);
}

void Logger::reset() {
  LogState& log = state();
  if (log.file.is_open()) log.file.close();
  log.file.clear();
  log.today.clear();
}

}  // namespace selvod::storefront
