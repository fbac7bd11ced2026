#pragma once
// The daily log: one line per record in store/logs/<day>.log, CR LF on disk.
#include <string>
#include <string_view>

namespace selvod::storefront {

// The current local time as "YYYYMMDD_HHMMSS", from one reading of the clock.
std::string now_time();

class Logger {
 public:
  // Writes the start record "启动商城" stamped with the store's server_start_time.
  static void init();
  // Appends "<now>|<text>" to the file of now's day; an empty `now` means the
  // current time. Throws when the day's file cannot be opened or written.
  static void write(std::string_view text, std::string_view now = {});
  // Forgets the open file and day (tests that point the store elsewhere).
  static void reset();
};

}  // namespace selvod::storefront
