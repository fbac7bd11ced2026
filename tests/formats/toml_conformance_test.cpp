// Every TOML 1.0.0 case of the shared toml-test copy, read through read_toml.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "formats/toml.hpp"
#include "platform/utf8_path.hpp"

namespace {

using namespace selvod::formats;
namespace fs = std::filesystem;
namespace json = boost::json;

// The shared folder lies beside the clone; SELVOD_TOML_TEST names another copy
// for a work tree that has none beside it.
fs::path suite_dir() {
  if (const char* other = std::getenv("SELVOD_TOML_TEST"))
    return selvod::platform::path_from_utf8(other) / "tests";
  // The path is joined by literal concatenation, so SELVOD_SOURCE_DIR must be defined as a string
  // literal.
  return selvod::platform::path_from_utf8(SELVOD_SOURCE_DIR "/../shared/toml-test/tests");
}

std::string read_bytes(const fs::path& path) {
  // Binary mode keeps CR bytes, which some platforms would otherwise drop before the reader sees
  // them. A file that cannot be opened gives an empty string, not an error.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::vector<std::string> listed(const fs::path& dir, std::string_view prefix) {
  std::vector<std::string> names;
  // The list holds one path per line, relative to dir. It also names files of other types, which
  // the .toml ending filters out.
  std::istringstream list(read_bytes(dir / "files-toml-1.0.0"));
  for (std::string line; std::getline(list, line);)
    if (line.starts_with(prefix) && line.ends_with(".toml")) names.push_back(line);
  return names;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
long long days_from_civil(long long y, unsigned m, unsigned d) {
  // Counts years from March, so January and February belong to the year before and a leap day
  // falls at the year's end.
  y -= m <= 2;
  // Rounds down for negative years too, which keeps yoe within 0 to 399.
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // A 400-year era has 146097 days, and 719468 is the day number of 1970-01-01 counted from
  // 0000-03-01. For that date y becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 584388 +
  // 135080 - 719468 is 0.
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

struct Parsed {
  LocalDate date;
  LocalTime time;
  // Minutes ahead of UTC; stays 0 for Z and for texts without an offset.
  int offset = 0;
};

// The suite's date/time texts: "1979-05-27T07:32:00.5Z", "07:32:00", "1979-05-27 07:32:00-07:00".
Parsed parse_moment(std::string s, bool has_date, bool has_time) {
  // Fields are taken by fixed position, so the text must have the full two-digit and four-digit
  // forms; std::stoi throws on anything that is not a number.
  Parsed p;
  std::size_t at = 0;
  if (has_date) {
    p.date = {std::stoi(s.substr(0, 4)), std::stoi(s.substr(5, 2)), std::stoi(s.substr(8, 2))};
    // Skips the ten characters of the date and the separator, whether T or a space.
    at = 11;
  }
  if (has_time) {
    p.time.hour = std::stoi(s.substr(at, 2));
    p.time.minute = std::stoi(s.substr(at + 3, 2));
    p.time.second = std::stoi(s.substr(at + 6, 2));
    at += 8;
    if (at < s.size() && s[at] == '.') {
      std::string digits;
      for (++at; at < s.size() && std::isdigit(static_cast<unsigned char>(s[at])); ++at)
        digits += s[at];
      // Pads or cuts the fraction to nine digits, so it reads as nanoseconds: .5 becomes
      // 500000000.
      digits.resize(9, '0');
      p.time.nanosecond = static_cast<std::uint32_t>(std::stoul(digits.substr(0, 9)));
    }
    if (at < s.size() && s[at] != 'Z' && s[at] != 'z') {
      const int sign = s[at] == '-' ? -1 : 1;
      // The sign covers hours and minutes together: -07:30 is -450.
      p.offset = sign * (std::stoi(s.substr(at + 1, 2)) * 60 + std::stoi(s.substr(at + 4, 2)));
    }
  }
  return p;
}

long long instant_seconds(const LocalDate& d, const LocalTime& t, int offset) {
  // Subtracting the offset brings local time to UTC, so 00:32 at -07:00 and 07:32Z give the same
  // number.
  return days_from_civil(d.year, static_cast<unsigned>(d.month), static_cast<unsigned>(d.day)) *
             86400 +
         t.hour * 3600 + t.minute * 60 + t.second - offset * 60LL;
}

// Empty when equal, else what differs.
std::string compare(const Value& got, const json::value& want, const std::string& where) {
  // Arrays and tables are compared by recursion, and where grows into a path such as name.key[2],
  // so the first difference found names its place.
  if (want.is_array()) {
    const Array* array = got.get_if<Array>();
    if (!array) return where + ": not an array";
    const auto& items = want.as_array();
    if (array->size() != items.size()) return where + ": array length differs";
    for (std::size_t i = 0; i < items.size(); ++i)
      if (auto d = compare((*array)[i], items[i], where + "[" + std::to_string(i) + "]");
          !d.empty())
        return d;
    return {};
  }
  const auto& object = want.as_object();
  // The expected files write a scalar as an object with a type and a value, both strings. A real
  // table that has keys of those names holds objects under them, so it is not mistaken for a
  // scalar.
  const bool tagged = object.size() == 2 && object.contains("type") && object.contains("value") &&
                      object.at("type").is_string() && object.at("value").is_string();
  if (!tagged) {
    const Table* table = got.get_if<Table>();
    if (!table) return where + ": not a table";
    // With equal sizes, finding every expected key also proves that there are no extra ones.
    if (table->size() != object.size()) return where + ": table size differs";
    for (const auto& member : object) {
      const std::string key(member.key());
      const Value* value = table->find(key);
      if (!value) return where + ": missing key " + key;
      if (auto d = compare(*value, member.value(), where + "." + key); !d.empty()) return d;
    }
    return {};
  }
  const std::string type(object.at("type").as_string());
  const std::string text(object.at("value").as_string());
  const std::string bad = where + ": " + type + " " + text;
  if (type == "string") {
    const auto* s = got.get_if<std::string>();
    return s && *s == text ? "" : bad;
  }
  if (type == "integer") {
    const auto* i = got.get_if<std::int64_t>();
    return i && *i == std::stoll(text) ? "" : bad;
  }
  if (type == "float") {
    const auto* f = got.get_if<double>();
    if (!f) return bad;
    const double expected = std::strtod(text.c_str(), nullptr);
    // NaN never equals itself, so both sides are tested for it. The comparison after it does not
    // tell -0.0 from 0.0.
    if (std::isnan(expected)) return std::isnan(*f) ? "" : bad;
    return *f == expected ? "" : bad;
  }
  if (type == "bool") {
    const auto* b = got.get_if<bool>();
    return b && (*b ? "true" : "false") == text ? "" : bad;
  }
  if (type == "date-local") {
    const auto* d = got.get_if<LocalDate>();
    return d && *d == parse_moment(text, true, false).date ? "" : bad;
  }
  if (type == "time-local") {
    const auto* t = got.get_if<LocalTime>();
    return t && *t == parse_moment(text, false, true).time ? "" : bad;
  }
  if (type == "datetime-local") {
    const auto* dt = got.get_if<LocalDateTime>();
    const Parsed p = parse_moment(text, true, true);
    return dt && dt->date == p.date && dt->time == p.time ? "" : bad;
  }
  if (type == "datetime") {
    const auto* dt = got.get_if<OffsetDateTime>();
    const Parsed p = parse_moment(text, true, true);
    // Compares instants, so the same moment written with another offset still matches. The instant
    // is in whole seconds, which is why nanoseconds are compared apart.
    return dt &&
                   instant_seconds(dt->date, dt->time, dt->offset_minutes) ==
                       instant_seconds(p.date, p.time, p.offset) &&
                   dt->time.nanosecond == p.time.nanosecond
               ? ""
               : bad;
  }
  // A type not handled above counts as a difference, so it cannot pass unnoticed.
  return where + ": unknown type " + type;
}

class TomlSuite : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = suite_dir();
    // Skips the tests where the copy is absent, so a lone checkout does not fail.
    if (!fs::exists(dir_ / "files-toml-1.0.0"))
      GTEST_SKIP() << "the toml-test copy is not at " << selvod::platform::path_to_utf8(dir_);
  }
  fs::path dir_;
};

TEST_F(TomlSuite, ValidCasesReadWithTheirValues) {
  const auto names = listed(dir_, "valid/");
  // The exact count catches a list that is missing, cut short or changed, which would otherwise
  // leave the loop with less to check and still pass.
  ASSERT_EQ(names.size(), 210u);
  int read = 0;
  for (const auto& name : names) {
    const fs::path path = dir_ / selvod::platform::path_from_utf8(name);
    const std::string text = read_bytes(path);
    if (name.find("bom") != std::string::npos) {
      // The system refuses a document that starts with a byte-order mark.
      ASSERT_TRUE(text.starts_with("\xEF\xBB\xBF")) << name;
      EXPECT_THROW(read_toml(text), TomlError) << name;
      continue;
    }
    fs::path expected_path = path;
    // The expected value lies beside each document, under the same name with .json.
    expected_path.replace_extension(".json");
    const json::value expected = json::parse(read_bytes(expected_path));
    try {
      const Table table = read_toml(text);
      EXPECT_EQ(compare(Value(table), expected, name), "");
      // Counts documents that were read, even if compare reported a difference above.
      ++read;
    } catch (const TomlError& e) {
      ADD_FAILURE() << name << " refused: " << e.what();
    }
  }
  // 210 listed less the two with a byte-order mark, which are refused earlier in the loop.
  EXPECT_EQ(read, 208);
}

TEST_F(TomlSuite, InvalidCasesAreRefused) {
  const auto names = listed(dir_, "invalid/");
  ASSERT_EQ(names.size(), 499u);
  for (const auto& name : names) {
    const std::string text = read_bytes(dir_ / selvod::platform::path_from_utf8(name));
    try {
      read_toml(text);
      ADD_FAILURE() << name << " was accepted";
    } catch (const TomlError& e) {
      // Each refusal must be a TomlError whose message begins with the line; another exception
      // type would fail the test.
      EXPECT_TRUE(std::string(e.what()).starts_with("line ")) << name << ": " << e.what();
    }
  }
}

}  // namespace
