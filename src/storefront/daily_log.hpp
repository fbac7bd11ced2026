#pragma once
// The daily log: one line per record in store/logs/<day>.log, CR LF on disk.
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/descriptors.hpp"

namespace selvod::storefront {

// The current local time as "YYYYMMDD_HHMMSS", from one reading of the clock.
std::string now_time();

// The log of one store folder; the composition root holds the one of the process.
class Logger {
 public:
  Logger() = default;
  explicit Logger(std::filesystem::path logs_dir) { open(std::move(logs_dir)); }
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  // Points the log at `logs_dir`: the next record opens its day's file there.
  void open(std::filesystem::path logs_dir);
  // Writes the start record "启动商城" stamped with `server_start_time`.
  void init(std::string_view server_start_time);
  // Appends "<now>|<text>" to the file of now's day; an empty `now` means the
  // current time. Throws when the day's file cannot be opened or written.
  void write(std::string_view text, std::string_view now = {});

 private:
  std::filesystem::path day_path(std::string_view day) const;
  void switch_to(std::string_view day);

  std::filesystem::path logs_dir_;
  std::string today_;  // day key of `file_`; empty while no file is open
  // One write per record hands it to the operating system at once, so a killed
  // process loses nothing.
  platform::AppendFile file_;
  std::string record_;  // reused for each record's bytes
};

}  // namespace selvod::storefront
