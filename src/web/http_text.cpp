#include <boost/beast/http/status.hpp>

#include <array>
#include <chrono>
#include <cstdio>

#include "web/detail/http_text.hpp"

#include "formats/hex.hpp"

namespace selvod::web::detail {

namespace {

constexpr std::array<const char*, 7> kWeekdays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so the leap day comes last and one formula covers the month
  // lengths. For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 +
  // 135080 - 719468 gives 0.
  y -= m <= 2;
  // Integer division rounds towards zero, so negative years are shifted first to round down; yoe
  // then stays within 0 to 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
  std::int64_t year;
  unsigned month, day;
};

// The inverse of days_from_civil(). Day 0 gives era 4, doe 135080, yoe 369, doy 306 and mp 10,
// hence day 1 of month 1. January and February belong to the March-based year before, so the year
// 1969 is raised to 1970.
Civil civil_from_days(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out before dividing by 365, so the extra day at the end of a leap cycle
  // does not spill into the next year.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

// A cursor over the date text; each reader returns false on a mismatch.
struct Scanner {
  std::string_view text;
  std::size_t pos = 0;

  // Moves on only after a full match, so month() can try one name after another from the same
  // position.
  bool literal(std::string_view word) {
    if (text.substr(pos, word.size()) != word) return false;
    pos += word.size();
    return true;
  }
  bool spaces() {
    const std::size_t start = pos;
    while (pos < text.size() && text[pos] == ' ') ++pos;
    return pos > start;
  }
  // Stops at max_digits, so a longer run leaves a digit that the next reader rejects. Callers ask
  // for at most four digits, which keeps out far from overflow.
  bool number(int min_digits, int max_digits, int& out) {
    int digits = 0;
    out = 0;
    while (pos < text.size() && digits < max_digits && text[pos] >= '0' && text[pos] <= '9') {
      out = out * 10 + (text[pos] - '0');
      ++pos;
      ++digits;
    }
    return digits >= min_digits;
  }
  bool month(unsigned& out) {
    for (unsigned i = 0; i < kMonths.size(); ++i) {
      if (literal(kMonths[i])) {
        out = i + 1;
        return true;
      }
    }
    return false;
  }
  bool time(int& h, int& m, int& s) {
    return number(2, 2, h) && literal(":") && number(2, 2, m) && literal(":") && number(2, 2, s);
  }
  // Accepts any run of at least three letters, short or full name alike; the weekday adds nothing
  // to the computed time.
  bool weekday_name() {
    const std::size_t start = pos;
    while (pos < text.size() &&
           ((text[pos] >= 'A' && text[pos] <= 'Z') || (text[pos] >= 'a' && text[pos] <= 'z')))
      ++pos;
    return pos - start >= 3;
  }
  bool at_end() const { return pos == text.size(); }
};

std::optional<std::int64_t> to_seconds(int year, unsigned month, int day, int h, int m, int s) {
  // Second 60 is let through for leap seconds and yields the same value as second 0 of the next
  // minute.
  if (month < 1 || month > 12 || day < 1 || day > 31 || h > 23 || m > 59 || s > 60)
    return std::nullopt;
  return days_from_civil(year, month, static_cast<unsigned>(day)) * 86400 + h * 3600 + m * 60 + s;
}

}  // namespace

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::string quoted_tag(std::string_view hex) {
  std::string tag;
  tag.reserve(hex.size() + 2);
  tag += '"';
  tag += hex;
  tag += '"';
  return tag;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int high = text[i] == '%' && i + 2 < text.size() ? formats::hex_value(text[i + 1]) : -1;
    const int low = high >= 0 ? formats::hex_value(text[i + 2]) : -1;
    if (low >= 0) {
      out.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::string http_date(std::int64_t unix_seconds) {
  std::int64_t days = unix_seconds / 86400;
  std::int64_t rest = unix_seconds % 86400;
  // Times before 1970 leave a negative remainder. For -1, the day becomes -1 and rest 86399, which
  // is 23:59:59 on 31 December 1969.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  const Civil date = civil_from_days(days);
  // Adding 11 makes a negative remainder positive and puts day 0 at index 4, "Thu"; day -1 gives
  // 10 % 7 = 3, "Wed".
  const int weekday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  char text[40];
  std::snprintf(text, sizeof text, "%s, %02u %s %04lld %02d:%02d:%02d GMT", kWeekdays[weekday],
                date.day, kMonths[date.month - 1], static_cast<long long>(date.year),
                static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
                static_cast<int>(rest % 60));
  return text;
}

// The reference is to this thread's cache, and a later call may rewrite the text, so callers that
// keep it must copy it.
const std::string& http_date_now() {
  // Per thread: tests may run several servers, each on its own thread.
  thread_local std::int64_t cached_second = -1;
  thread_local std::string cached;
  const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  if (now != cached_second) {
    cached = http_date(now);
    cached_second = now;
  }
  return cached;
}

std::optional<std::int64_t> parse_http_date(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  // A failed attempt may leave values behind, but a layout that matches has written all six by the
  // time they are used.
  int day = 0, year = 0, h = 0, m = 0, s = 0;
  unsigned month = 0;
  {
    // IMF-fixdate: Sun, 06 Nov 1994 08:49:37 GMT
    Scanner in{text};
    if (in.weekday_name() && in.literal(",") && in.spaces() && in.number(1, 2, day) &&
        in.spaces() && in.month(month) && in.spaces() && in.number(4, 4, year) && in.spaces() &&
        in.time(h, m, s) && in.spaces() && in.literal("GMT") && in.at_end())
      return to_seconds(year, month, day, h, m, s);
  }
  {
    // RFC 850: Sunday, 06-Nov-94 08:49:37 GMT
    Scanner in{text};
    // Two-digit years below 70 count as 20xx: 94 becomes 1994 and 69 becomes 2069.
    if (in.weekday_name() && in.literal(",") && in.spaces() && in.number(2, 2, day) &&
        in.literal("-") && in.month(month) && in.literal("-") && in.number(2, 2, year) &&
        in.spaces() && in.time(h, m, s) && in.spaces() && in.literal("GMT") && in.at_end())
      return to_seconds(year < 70 ? 2000 + year : 1900 + year, month, day, h, m, s);
  }
  {
    // asctime: Sun Nov  6 08:49:37 1994
    Scanner in{text};
    // spaces() takes a run of blanks, so a one-digit day padded to two columns matches too.
    if (in.weekday_name() && in.spaces() && in.month(month) && in.spaces() &&
        in.number(1, 2, day) && in.spaces() && in.time(h, m, s) && in.spaces() &&
        in.number(4, 4, year) && in.at_end())
      return to_seconds(year, month, day, h, m, s);
  }
  return std::nullopt;
}

bool etag_matches(std::string_view if_none_match, std::string_view etag) {
  auto strip_weak = [](std::string_view tag) {
    if (tag.size() >= 2 && tag[0] == 'W' && tag[1] == '/') tag.remove_prefix(2);
    return tag;
  };
  if (trim_blanks(if_none_match) == "*") return true;
  const std::string_view wanted = strip_weak(etag);
  while (!if_none_match.empty()) {
    const std::size_t comma = if_none_match.find(',');
    const std::string_view part = trim_blanks(if_none_match.substr(0, comma));
    if (!part.empty() && strip_weak(part) == wanted) return true;
    if (comma == std::string_view::npos) break;
    if_none_match.remove_prefix(comma + 1);
  }
  return false;
}

std::string_view reason_phrase(int status) {
  const std::string_view text = boost::beast::http::obsolete_reason(
      static_cast<boost::beast::http::status>(static_cast<unsigned>(status)));
  // Beast answers a code it does not know with a placeholder in angle brackets, which must not
  // reach the status line or the error page.
  if (text.empty() || text.front() == '<') return "Unknown";
  return text;
}

std::string error_page(int status) {
  const std::string line = std::to_string(status) + ": " + std::string(reason_phrase(status));
  return "<html><title>" + line + "</title><body>" + line + "</body></html>";
}

}  // namespace selvod::web::detail
