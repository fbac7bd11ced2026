#pragma once
// The local wall-clock time, read once per call.
#include <functional>

namespace selvod::platform {

struct WallClock {
  int year;
  int month;   // 1..12
  int day;     // 1..31
  int hour;    // 0..23
  int minute;  // 0..59
  int second;  // 0..60; fractions dropped
};

WallClock local_now();

// Tests replace the clock to cross midnight on demand; an empty function restores it.
void set_clock_for_testing(std::function<WallClock()> clock);

}  // namespace selvod::platform
