/*
 * Runs read_toml over whole documents and checks the Table it returns, or the TomlError text when
 * it must refuse. Order of keys, kinds of values, wide integers, line ends, nesting depth and
 * trimming inside strings each have their own tests. Small helpers list a table's keys, step into
 * a subtable and turn a refusal into a string, so that cases can be kept as tables of input and
 * expected result. Nested results are compared through write_json, which shows order and content
 * at once.
 */
#include "formats/toml.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "formats/json.hpp"

namespace {

using namespace selvod::formats;

// Collects the keys in the order the table iterates them, which is the order under test.
std::vector<std::string> keys(const Table& table) {
  std::vector<std::string> out;
  for (const auto& entry : table) out.push_back(entry.key);
  return out;
}

// The key must exist and hold a table: neither pointer is checked before it is dereferenced. The
// reference points into t, so t must outlive it.
const Table& table_at(const Table& t, std::string_view key) {
  return *t.find(key)->get_if<Table>();
}

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Gives the message of a TomlError, or the word "accepted" when the text was read. Any other
// exception passes through and fails the calling test.
std::string error_of(std::string_view text) {
  try {
    read_toml(text);
  } catch (const TomlError& e) {
    return e.what();
  }
  return "accepted";
}

// A table takes its place where its name is first seen, even if only as part of a longer header.
TEST(ReadToml, KeysKeepDocumentOrder) {
  const Table t = read_toml(R"(
"库存" = 5
zeta = 1
a.z = 1
a.b = 2
alpha = {z = 1, m = 2, a = 3}
[m]
y = 1
x = 2
[c.z]
k = 1
[c]
q = 1
[[b]]
z = 1
a = 2
[[b]]
y = 1
[c.a]
)");
  // c comes before b because [c.z] already creates it, long before [c] itself or [[b]].
  EXPECT_EQ(keys(t), (std::vector<std::string>{"库存", "zeta", "a", "alpha", "m", "c", "b"}));
  EXPECT_EQ(keys(table_at(t, "a")), (std::vector<std::string>{"z", "b"}));
  EXPECT_EQ(keys(table_at(t, "alpha")), (std::vector<std::string>{"z", "m", "a"}));
  EXPECT_EQ(keys(table_at(t, "m")), (std::vector<std::string>{"y", "x"}));
  // The late [c.a] header, written after [[b]], still adds to the same c, behind z and q.
  EXPECT_EQ(keys(table_at(t, "c")), (std::vector<std::string>{"z", "q", "a"}));
  const Array& b = *t.find("b")->get_if<Array>();
  // Each [[b]] header starts a new element, so the keys of the two entries stay apart.
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(keys(*b[0].get_if<Table>()), (std::vector<std::string>{"z", "a"}));
  EXPECT_EQ(keys(*b[1].get_if<Table>()), (std::vector<std::string>{"y"}));
}

TEST(ReadToml, DottedKeysInsideATableAndInlineTables) {
  const Table t = read_toml(
      "[shop]\n"
      "name = 'x'\n"
      "site.b = 1\n"
      "site.a = {y = 1, x.k = 2, w = [{d = 1, c = 2}]}\n"
      "address = 2\n");
  const Table& shop = table_at(t, "shop");
  EXPECT_EQ(keys(shop), (std::vector<std::string>{"name", "site", "address"}));
  EXPECT_EQ(keys(table_at(shop, "site")), (std::vector<std::string>{"b", "a"}));
  // One string checks the whole tree. Dotted keys share one table: site.b and site.a both land in
  // site, which stands between name and address.
  EXPECT_EQ(write_json(t),
            R"({"shop": {"name": "x", "site": {"b": 1, "a": {"y": 1, "x": {"k": 2}, )"
            R"("w": [{"d": 1, "c": 2}]}}, "address": 2}})");
}

TEST(ReadToml, ValueKinds) {
  const Table t = read_toml(R"(
big = 9223372036854775807
small = -9223372036854775808
hex = 0xff
f = 1e16
pinf = inf
beyond = -1e400
below = 1e-400
ninf = -inf
n = nan
b = false
od = 1979-05-27T07:32:00.5-07:30
ldt = 1979-05-27T07:32:00
ld = 1979-05-27
lt = 00:32:00.999999
s = "a\tb"
)");
  // Both ends of the 64-bit range must still read as plain integers, not as wide ones.
  EXPECT_EQ(*t.find("big"), Value(std::numeric_limits<std::int64_t>::max()));
  EXPECT_EQ(*t.find("small"), Value(std::numeric_limits<std::int64_t>::min()));
  EXPECT_EQ(*t.find("hex"), Value(255));
  EXPECT_EQ(*t.find("f"), Value(1e16));
  EXPECT_EQ(*t.find("pinf"), Value(std::numeric_limits<double>::infinity()));
  EXPECT_EQ(*t.find("ninf"), Value(-std::numeric_limits<double>::infinity()));
  // Beyond the double range a float reads as strtod rounds it.
  EXPECT_EQ(*t.find("beyond"), Value(-std::numeric_limits<double>::infinity()));
  EXPECT_EQ(*t.find("below"), Value(0.0));
  // The digits and the exponent count together: a 1 with 400 zeros times 1e-10 is 1e390, still
  // beyond a double, so it reads as infinity.
  EXPECT_EQ(read_toml("f = 1" + repeat("0", 400) + "e-10"), read_toml("f = inf"));
  // NaN is unequal to itself, so comparing Values could not prove this case; the kind and
  // std::isnan are checked instead.
  ASSERT_TRUE(t.find("n")->is<double>());
  EXPECT_TRUE(std::isnan(*t.find("n")->get_if<double>()));
  EXPECT_EQ(*t.find("b"), Value(false));
  // The offset is held in minutes and the fraction in nanoseconds: -07:30 is -(7 * 60 + 30) =
  // -450, and .5 is 500000000.
  EXPECT_EQ(*t.find("od"), Value(OffsetDateTime{{1979, 5, 27}, {7, 32, 0, 500000000}, -450}));
  EXPECT_EQ(*t.find("ldt"), Value(LocalDateTime{{1979, 5, 27}, {7, 32, 0, 0}}));
  EXPECT_EQ(*t.find("ld"), Value(LocalDate{1979, 5, 27}));
  // Six fraction digits are scaled to nine, so .999999 becomes 999999000.
  EXPECT_EQ(*t.find("lt"), Value(LocalTime{0, 32, 0, 999999000}));
  EXPECT_EQ(*t.find("s"), Value("a\tb"));
}

// Integers beyond 64 bits must keep every digit in any position: plain value, array, inline table
// or array of tables. Prefixed forms come out in decimal, so 18 hex digits of f give 2^72 - 1 =
// 4722366482869645213695. Digits that are not an integer value, as in a bare key, a string or a
// float, must be left as they are.
TEST(ReadToml, IntegersOfAnyWidthWhereverAValueStands) {
  struct Case {
    std::string text, json;
  } cases[] = {
      {"a = 123456789012345678901234567890", R"({"a": 123456789012345678901234567890})"},
      {"a = -123_456_789_012_345_678_901", R"({"a": -123456789012345678901})"},
      {"a = +9223372036854775808", R"({"a": 9223372036854775808})"},
      {"a = -9223372036854775809", R"({"a": -9223372036854775809})"},
      {"a = 0xffff_ffff_ffff_ffff_ff", R"({"a": 4722366482869645213695})"},
      {"a = 0xFFFFFFFFFFFFFFFF", R"({"a": 18446744073709551615})"},
      {"a = 0x8000000000000000", R"({"a": 9223372036854775808})"},
      {"a = 0o1777777777777777777777", R"({"a": 18446744073709551615})"},
      {"a = 0b1" + repeat("0", 64), R"({"a": 18446744073709551616})"},
      // Leading zeros of the prefixed forms; a value that fits stays 64 bits wide.
      {"a = 0x" + repeat("0", 30) + "1_0", R"({"a": 16})"},
      {"a = [1, 99999999999999999999,\n  # between\n  -99999999999999999999, \"s\"]",
       R"({"a": [1, 99999999999999999999, -99999999999999999999, "s"]})"},
      {"t = {x = 99999999999999999999, y = {z = 0xfffffffffffffffff}}",
       R"({"t": {"x": 99999999999999999999, "y": {"z": 295147905179352825855}}})"},
      {"[t]\n99999999999999999999 = 99999999999999999999",
       R"({"t": {"99999999999999999999": 99999999999999999999}})"},
      {"[[t]]\nx = 99999999999999999999\n[[t]]\nx = 1",
       R"({"t": [{"x": 99999999999999999999}, {"x": 1}]})"},
      {"s = \"é\"\nt = [\"中文\", 99999999999999999999]",
       R"({"s": "é", "t": ["中文", 99999999999999999999]})"},
      {"a = \"\"\"\\\n\u3000x\"\"\"\nb = [\"\"\"\\\n\u3000\"\"\", 99999999999999999999]",
       "{\"a\": \"\u3000x\", \"b\": [\"\u3000\", 99999999999999999999]}"},
      {"a = \"99999999999999999999\"", R"({"a": "99999999999999999999"})"},
      {"a = 99999999999999999999.5", R"({"a": 1e+20})"},
      {"a = " + repeat("9", 10000), R"({"a": )" + repeat("9", 10000) + "}"},
  };
  for (const auto& c : cases) {
    // Catching the error here reports the failing case and lets the remaining ones run.
    try {
      EXPECT_EQ(write_json(Value(read_toml(c.text))), c.json) << c.text;
    } catch (const TomlError& e) {
      ADD_FAILURE() << c.text << ": " << e.what();
    }
  }
  // A wide literal that breaks the grammar is refused like any other.
  for (std::string text : {"a = 099999999999999999999", "a = -0x99999999999999999999",
                           "a = 9999999999999999999_", "a = 99999999999999999999 99",
                           "a = 99999999999999999999\"x\"", "a = 0X99999999999999999999"})
    EXPECT_TRUE(error_of(text).starts_with("line 1, column ")) << text << ": " << error_of(text);
  // 10000 digits are accepted in the table above and 10001 are refused. Columns count from one and
  // the error points at the sign, which is the ninth character of the second line.
  EXPECT_EQ(error_of("a = 1\nb = [2, -" + repeat("1", 10001) + "]"),
            "line 2, column 9: an integer of more than 10000 digits");
}

// Lines and columns both start at one, and columns count characters rather than bytes: in the case
// with two Chinese characters the carriage return is column 9, though it is the 13th byte.
TEST(ReadToml, RefusedDocumentsNameLineAndColumn) {
  struct Case {
    std::string text, error;
  } cases[] = {
      {"\xEF\xBB\xBF"
       "a = 1\n",
       "line 1, column 1: a byte-order mark at the start of the document is not allowed"},
      {"a = 1\nb = 2\r"
       "c = 3\n",
       "line 2, column 6: a carriage return must be followed by a line feed"},
      {"s = '中文'\r", "line 1, column 9: a carriage return must be followed by a line feed"},
      {"s = \"\"\"a\rb\"\"\"\n",
       "line 1, column 9: a carriage return must be followed by a line feed"},
      {"# comment\r\n# \rx\n",
       "line 2, column 3: a carriage return must be followed by a line feed"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.error);
  // Errors of the parser itself carry the same position prefix.
  for (std::string text : {"a = ", "[", "库存 = 5", "a = 1\na = 2"})
    EXPECT_TRUE(error_of(text).starts_with("line ")) << text << ": " << error_of(text);
  EXPECT_TRUE(error_of("x = 1\ny = [1,,2]").starts_with("line 2, column ")) << error_of("y");
}

TEST(ReadToml, CrLfIsALineEnd) {
  // A line end right after the opening quotes is dropped, and each CRLF within the string becomes
  // a single line feed, in basic and literal strings alike.
  const Table t = read_toml("a = 1\r\ns = \"\"\"\r\nx\r\ny\"\"\"\r\nl = '''p\r\nq'''\r\n");
  EXPECT_EQ(*t.find("s"), Value("x\ny"));
  EXPECT_EQ(*t.find("l"), Value("p\nq"));
  // A byte-order mark later in the text is just a character of a string.
  EXPECT_EQ(*read_toml("s = '\xEF\xBB\xBF'").find("s"), Value("\xEF\xBB\xBF"));
}

// Every array and table on the way to a value counts as one level, whether it comes from a header,
// a dotted key or brackets; the top-level table and a scalar at the end do not. So 256 dotted
// parts before "a = 1" pass, while the same key holding [] makes 257 levels and fails. A
// [[header]] costs one level more than a [header] of the same length, for its array. Each "{a.a =
// " costs two, the inline table and the table a, so 128 of them reach exactly 256.
TEST(ReadToml, NestingIsLimited) {
  struct Case {
    std::string text;
    bool accepted;
  } cases[] = {
      {"a = " + repeat("[", 256) + repeat("]", 256), true},
      {"a = " + repeat("[", 257) + repeat("]", 257), false},
      {"[" + repeat("a.", 255) + "a]", true},
      {"[" + repeat("a.", 256) + "a]", false},
      {"[[" + repeat("a.", 254) + "a]]", true},
      {"[[" + repeat("a.", 255) + "a]]", false},
      {repeat("a.", 256) + "a = 1", true},
      {repeat("a.", 256) + "a = []", false},
      {"[" + repeat("a.", 200) + "a]\n" + repeat("b.", 55) + "b = 1", true},
      {"[" + repeat("a.", 200) + "a]\n" + repeat("b.", 56) + "b = {}", false},
      {"x = " + repeat("{a.a = ", 128) + "1" + repeat("}", 128), true},
      {"x = " + repeat("{a.a = ", 129) + "1" + repeat("}", 129), false},
      // A hostile key far beyond the limit is refused rather than crashing the parser.
      {repeat("a.", 200000) + "a = 1", false},
      {"x = [" + repeat("{a." + repeat("b.", 300) + "c = 1}, ", 3) + "]", false},
  };
  for (const auto& c : cases) {
    const std::string error = error_of(c.text);
    if (c.accepted) {
      // Some of these texts are hundreds of thousands of characters long, so failure output shows
      // just the first 60.
      EXPECT_EQ(error, "accepted") << c.text.substr(0, 60);
    } else {
      EXPECT_TRUE(error.find("nested deeper than 256 levels") != std::string::npos)
          << c.text.substr(0, 60) << ": " << error;
    }
  }
}

TEST(ReadToml, DotsAndBracketsInStringsAndCommentsDoNotCountAsNesting) {
  // 400 opening brackets and braces would break the limit of 256 if a scan for depth took them for
  // structure. The text puts them in all four kinds of string, in a comment and in quoted keys.
  const std::string dots = repeat(".[{", 400);
  const std::string text = "a = \"" + dots + "\"\nb = '" + dots + "'\nc = \"\"\"\n" + dots +
                           "\"\"\"\nd = '''" + dots + "'''\n# " + dots + "\n\"" + dots + "\".'" +
                           dots + "' = [1.5, 2.5, " + repeat("3.5, ", 400) + "]\n";
  const Table t = read_toml(text);
  EXPECT_EQ(*t.find("a"), Value(dots));
  EXPECT_EQ(*t.find("d"), Value(dots));
  // The two quoted keys make just two steps, however many dots they hold. The array has 2 + 400
  // floats, whose decimal points must not add up as levels either.
  EXPECT_EQ(table_at(t, dots).find(dots)->get_if<Array>()->size(), 402u);
}

// Non-ASCII characters from several blocks, after a line-ending backslash too,
// where only spaces, tabs and line ends are trimmed.
TEST(ReadToml, NonAsciiCharactersInEveryStringKind) {
  const std::string samples[] = {"、", "。", "「", "」", "【", "】", "¡", "é",
                                 "Ж",  "ҙ",  "ぁ", "ガ", "⺀", "﹐", "ﻼ"};
  for (const std::string& c : samples) {
    // The multi-line string places the character right after trimmed spaces, right before a
    // backslash, and after an empty line that is trimmed, so a cut in the middle of its bytes
    // would show.
    const std::string text = "basic = \"" + c + "x\"\n" +  //
                             "multi = \"\"\"a\\\n   " + c + "x\\\n\n" + c + "\"\"\"\n" +
                             "literal = '" + c + "x'\n" +  //
                             "multi_literal = '''\n" + c + "\\\n" + c + "'''\n";
    const Table t = read_toml(text);
    EXPECT_EQ(*t.find("basic"), Value(c + "x")) << c;
    EXPECT_EQ(*t.find("multi"), Value("a" + c + "x" + c)) << c;
    EXPECT_EQ(*t.find("literal"), Value(c + "x")) << c;
    // Literal strings have no escapes: the backslash and the line end after it stay, and only the
    // line end after the opening quotes goes.
    EXPECT_EQ(*t.find("multi_literal"), Value(c + "\\\n" + c)) << c;
  }
}

TEST(ReadToml, OnlySpacesTabsAndLineEndsAreTrimmedAfterALineEndingBackslash) {
  const std::string kept[] = {"\u00A0", "\u1680", "\u2000", "\u200A", "\u202F",
                              "\u205F", "\u3000", "\uFEFF", "\u2028", "\u0085"};
  for (const std::string& c : kept) {
    // Spaces may stand between the backslash and its line end, and a following line of blanks is
    // trimmed too. The character is doubled so that losing just the first one is noticed.
    const Table t = read_toml("s = \"\"\"a\\  \n \t\n" + c + c + "b\"\"\"\n");
    EXPECT_EQ(*t.find("s"), Value("a" + c + c + "b")) << write_json(Value(c));
  }
  // The escape written in its place must not move the text around it.
  const Table t = read_toml("s = \"\"\"\\\n\u3000\"\"\"\nt = \"\"\"x\\\n  \u00A0\\u0041\"\"\"");
  EXPECT_EQ(*t.find("s"), Value("\u3000"));
  EXPECT_EQ(*t.find("t"), Value("x\u00A0A"));
}

}  // namespace
