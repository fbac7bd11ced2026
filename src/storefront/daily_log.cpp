#include "storefront/daily_log.hpp"

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "formats/hex.hpp"
#include "formats/text.hpp"
#include "platform/local_clock.hpp"
#include "platform/utf8_path.hpp"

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

void append_crlf(std::string& out, std::string_view text) {
  for (std::size_t at = 0;;) {
    const std::size_t feed = text.find('\n', at);
    if (feed == std::string_view::npos) {
      out.append(text, at);
      return;
    }
    out.append(text, at, feed - at);
    out += "\r\n";
    at = feed + 1;
  }
}

// A record stays one line of the file whatever its text holds: CR, LF and the other
// control characters but tab are written as escapes, in the JSON writer's forms.
void append_escaped(std::string& out, std::string_view text) {
  std::size_t plain = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 || c == '\t') continue;
    out.append(text, plain, i - plain);
    plain = i + 1;
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += "\\u00";
      formats::append_hex_byte(out, c);
    }
  }
  out.append(text, plain);
}

// Appends n with at least two digits, as "%02d" prints it.
void put_two_digits(std::string& out, int n) {
  if (n < 0 || n > 99) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d", n);
    out += buffer;
    return;
  }
  out += static_cast<char>('0' + n / 10);
  out += static_cast<char>('0' + n % 10);
}

}  // namespace

std::string now_time() {
  const platform::WallClock t = platform::local_now();
  std::string out = std::to_string(t.year);
  put_two_digits(out, t.month);
  put_two_digits(out, t.day);
  out += '_';
  put_two_digits(out, t.hour);
  put_two_digits(out, t.minute);
  put_two_digits(out, t.second);
  return out;
}

void Logger::open(std::filesystem::path logs_dir) {
  file_.close();
  today_.clear();
  logs_dir_ = std::move(logs_dir);
}

void Logger::init(std::string_view server_start_time) {
  write("启动商城", server_start_time);
}

void Logger::write(std::string_view text, std::string_view now) {
  if (!formats::is_valid_utf8(text))
    throw std::runtime_error("a log record is not valid UTF-8 text");
  const std::string stamp = now.empty() ? now_time() : std::string(now);
  const std::string_view day = std::string_view(stamp).substr(0, 8);

  if (day != today_) switch_to(day);
  record_.clear();
  append_escaped(record_, stamp);
  record_ += '|';
  append_escaped(record_, text);
  record_ += "\r\n";
  if (!file_.append(record_))
    throw std::runtime_error("cannot write the log file " + platform::path_to_utf8(day_path(day)));
}

std::filesystem::path Logger::day_path(std::string_view day) const {
  return logs_dir_ / platform::path_from_utf8(std::string(day) + ".log");
}

// Opens the file of `day`, creating it with the header. The day is taken over only
// once its file is open, so after a failure the next record tries again.
void Logger::switch_to(std::string_view day) {
  file_.close();
  today_.clear();

  const std::filesystem::path path = day_path(day);
  const bool existed = std::filesystem::exists(path);
  if (!file_.open(path))
    throw std::runtime_error("cannot open the log file " + platform::path_to_utf8(path));
  if (!existed) {
    std::string head;
    append_crlf(head, log_head);
    head += "\r\n\r\n";
    if (!file_.append(head)) {
      file_.close();
      throw std::runtime_error("cannot write the log file " + platform::path_to_utf8(path));
    }
  }
  today_ = day;
}

}  // namespace selvod::storefront
