/*
 * Reads the local time from the system, or from a replacement clock held in one function-local
 * static that local_now consults first.
 */
#include "platform/local_clock.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <ctime>
#include <stdexcept>
#endif

namespace selvod::platform {
namespace {
std::function<WallClock()>& test_clock() {
  static std::function<WallClock()> clock;
  return clock;
}
}  // namespace

WallClock local_now() {
  // An empty function tests false, so without a replacement the system clock is read.
  if (auto& clock = test_clock()) return clock();
#ifdef _WIN32
  // The system's own local time, in the zone the desktop is set to.
  SYSTEMTIME parts{};
  GetLocalTime(&parts);
  return {parts.wYear, parts.wMonth, parts.wDay, parts.wHour, parts.wMinute, parts.wSecond};
#else
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  // localtime_r fills the caller's own struct instead of shared static storage, and returns null
  // when it cannot convert.
  if (now == static_cast<std::time_t>(-1) || !localtime_r(&now, &parts))
    throw std::runtime_error("the local clock cannot be read");
  // tm counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
  return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
          parts.tm_hour,        parts.tm_min,     parts.tm_sec};
#endif
}

void set_clock_for_testing(std::function<WallClock()> clock) {
  test_clock() = std::move(clock);
}

}  // namespace selvod::platform
