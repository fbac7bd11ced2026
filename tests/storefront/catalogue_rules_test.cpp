// The conversion rules of item files, one key at a time.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "formats/value.hpp"
#include "storefront/item_catalogue.hpp"

namespace selvod::storefront {
namespace {

using formats::Array;
using formats::BigInt;
using formats::LocalDate;
using formats::Table;
using formats::Value;

struct MarkerCase {
  std::string description;
  std::string converted;
};

TEST(MediaMarkers, ConvertsByExactExtension) {
  const std::vector<MarkerCase> cases = {
      {"[[a.png]]", "<img src='a.png'>"},
      {"[[b.mp4]]", "<video src='b.mp4' controls></video>"},
      {"[[c.mp3]]", "<audio src='c.mp3' controls></audio>"},
      {"[[mp3]]", "<audio src='mp3' controls></audio>"},
      {"[[ a.jpg]]", "<img src='a.jpg'>"},
      {"[[ a.jpg ]]", "[[ a.jpg ]]"},
      {"[[a.JPG]]", "[[a.JPG]]"},
      {"[[d.tar.gz]]", "[[d.tar.gz]]"},
      {"[[[e.png]]]", "[<img src='e.png'>]"},
      {"[[readme]]", "[[readme]]"},
      // Every list entry, and the last dot deciding.
      {"[[a.jpeg]][[a.gif]][[a.bmp]][[x.y.webp]]",
       "<img src='a.jpeg'><img src='a.gif'><img src='a.bmp'><img src='x.y.webp'>"},
      {"[[v.avi]][[v.mov]][[v.wmv]][[v.flv]][[v.webm]][[v.mkv]]",
       "<video src='v.avi' controls></video><video src='v.mov' controls></video>"
       "<video src='v.wmv' controls></video><video src='v.flv' controls></video>"
       "<video src='v.webm' controls></video><video src='v.mkv' controls></video>"},
      {"[[s.wav]][[s.ogg]][[s.aac]][[s.flac]]",
       "<audio src='s.wav' controls></audio><audio src='s.ogg' controls></audio>"
       "<audio src='s.aac' controls></audio><audio src='s.flac' controls></audio>"},
      // Unicode white space after "[[" is skipped, before "]]" it stays in the name.
      {"[[\u3000\t\n图.png]]", "<img src='图.png'>"},
      {"[[\u001f图.png]]", "<img src='图.png'>"},
      {"[[图.png\u3000]]", "[[图.png\u3000]]"},
      // A line feed inside the name is part of it; nothing in the name is escaped.
      {"[[a\nb.png]]", "<img src='a\nb.png'>"},
      {"[[it's <b>.png]]", "<img src='it's <b>.png'>"},
      // The same marker twice, text around it, no markers at all.
      {"x[[a.png]]y[[a.png]]z", "x<img src='a.png'>y<img src='a.png'>z"},
      {"<p>价格实惠</p>", "<p>价格实惠</p>"},
      // Not markers: empty name, brackets inside, unclosed, single brackets.
      {"[[]]", "[[]]"},
      {"[[a[b.png]]", "[[a[b.png]]"},
      {"[[a].png]]", "[[a].png]]"},
      {"[[a.png]", "[[a.png]"},
      {"[a.png]]", "[a.png]]"},
      // A name of white space only keeps its last character.
      {"[[  ]]", "[[  ]]"},
      // Left to right without overlap: the first match ends at the first "]]".
      {"[[a.png]]]]", "<img src='a.png'>]]"},
      {"[[[[b.mp4]]", "[[<video src='b.mp4' controls></video>"},
  };
  for (const MarkerCase& c : cases)
    EXPECT_EQ(convert_media_markers(c.description), c.converted) << c.description;
}

struct PriceCase {
  Value value;
  std::string text;
};

TEST(PriceRule, GivesThePriceText) {
  const std::vector<PriceCase> cases = {
      {Value(12.5), "12.5"},
      {Value(10), "10.0"},
      {Value(1.1), "1.1"},
      {Value(0.1 + 0.2), "0.30000000000000004"},
      {Value(1e15), "1000000000000000.0"},
      {Value(1e16), "1e+16"},
      {Value(0.0001), "0.0001"},
      {Value(0.00001), "1e-05"},
      {Value(1.5e-7), "1.5e-07"},
      {Value(1.5e300), "1.5e+300"},
      {Value(std::numeric_limits<double>::denorm_min()), "5e-324"},
      {Value(-0.0), "-0.0"},
      {Value(std::nan("")), "nan"},
      {Value(std::numeric_limits<double>::infinity()), "inf"},
      {Value(-std::numeric_limits<double>::infinity()), "-inf"},
      {Value(true), "1.0"},
      {Value(false), "0.0"},
      // The nearest double of a 64-bit integer, and of a wider one.
      {Value(std::numeric_limits<std::int64_t>::max()), "9.223372036854776e+18"},
      {Value(BigInt{"100000000000000000000"}), "1e+20"},
      // Texts.
      {Value("12.50"), "12.5"},
      {Value("1e16"), "1e+16"},
      {Value("12"), "12.0"},
      {Value("5."), "5.0"},
      {Value(".5"), "0.5"},
      {Value("-1_000.2_5E-0_1"), "-100.025"},
      {Value(" \t\u3000+12.5\u00a0\n"), "12.5"},
      {Value("\uff11\uff12.\uff15"), "12.5"},  // full-width digits
      {Value("\u0661\u0662"), "12.0"},         // Arabic-Indic digits
      {Value("iNfInItY"), "inf"},
      {Value("-inf"), "-inf"},
      {Value("+NaN"), "nan"},
      {Value("0.1"), "0.1"},
      {Value("9007199254740993"), "9007199254740992.0"},  // tie goes to the even double
  };
  for (const PriceCase& c : cases) EXPECT_EQ(price_text(c.value), c.text) << c.text;
}

TEST(PriceRule, RefusesWhatIsNoNumber) {
  const std::vector<Value> refused = {
      Value("abc"),
      Value("12,5"),
      Value("0x10"),
      Value("12\uff0e5"),
      Value(""),
      Value("1__0"),
      Value("_1"),
      Value("1_"),
      Value("\u001c12"),
      Value("e5"),
      Value("."),
      Value("infinit"),
      Value(Array{Value(1)}),
      Value(Table{}),
      Value(LocalDate{2026, 1, 1}),
      Value(BigInt{"1" + std::string(400, '0')}),
  };
  for (const Value& v : refused) EXPECT_THROW(price_text(v), std::invalid_argument);
}

struct StockCase {
  Value value;
  Value stock;
};

TEST(StockRule, GivesAnInteger) {
  const std::string wide = "123456789012345678901234567890";
  const std::vector<StockCase> cases = {
      {Value(5), Value(5)},
      {Value(-3), Value(-3)},
      {Value("5"), Value(5)},
      {Value(5.9), Value(5)},
      {Value(-12.7), Value(-12)},
      {Value(true), Value(1)},
      {Value(false), Value(0)},
      {Value(" +1_000\u3000"), Value(1000)},
      {Value("-007"), Value(-7)},
      {Value("\uff15"), Value(5)},         // full-width five
      {Value("\u0663\u0968"), Value(32)},  // Arabic-Indic three, Devanagari two
      {Value(wide), Value(BigInt{wide})},  // any width stays exact
      {Value("-" + wide), Value(BigInt{"-" + wide})},
      {Value(1e20), Value(BigInt{"100000000000000000000"})},
      {Value(BigInt{wide}), Value(BigInt{wide})},
      {Value("9223372036854775807"), Value(std::numeric_limits<std::int64_t>::max())},
      {Value("9223372036854775808"), Value(BigInt{"9223372036854775808"})},
  };
  for (const StockCase& c : cases) EXPECT_EQ(stock_value(c.value), c.stock);
}

TEST(StockRule, RefusesWhatIsNoInteger) {
  const std::vector<Value> refused = {
      Value("5.0"),        Value("0x10"),
      Value("1__0"),
      Value("\uff0d5"),  // full-width minus
      Value(""),           Value("+"),
      Value("5 5"),        Value(std::numeric_limits<double>::infinity()),
      Value(std::nan("")), Value(Array{}),
      Value(Table{}),      Value(LocalDate{2026, 1, 1}),
  };
  for (const Value& v : refused) EXPECT_THROW(stock_value(v), std::invalid_argument);
}

Array pair(Value keyword, Value answer) {
  return Array{std::move(keyword), std::move(answer)};
}

TEST(AnswersRule, TableAndPairsKeepTheirOrder) {
  Table given;
  given.append("发货", Value("三天内"));
  given.append("退货", Value(7));
  EXPECT_EQ(answers_table(Value(given)), AutoAnswers(given));

  // A repeated keyword keeps its first place and takes the later answer; keywords
  // of pairs keep their kind, and equal only keywords of the same kind and value.
  const Value pairs(Array{Value(pair("b", "1")), Value(pair("a", "2")), Value(pair("b", "3")),
                          Value(pair(Value(1), "int")), Value(pair(Value(1.0), "float")),
                          Value(pair(Value(true), "bool")), Value(pair("1", "text")),
                          Value(pair(Value(BigInt{"99999999999999999999"}), "wide")),
                          Value(pair(Value(1), "int again"))});
  AutoAnswers expected;
  expected.set("b", "3");
  expected.set("a", "2");
  expected.set(Value(1), "int again");
  expected.set(Value(1.0), "float");
  expected.set(Value(true), "bool");
  expected.set("1", "text");
  expected.set(Value(BigInt{"99999999999999999999"}), "wide");
  EXPECT_EQ(answers_table(pairs), expected);
  const AutoAnswers answers = answers_table(pairs);
  EXPECT_EQ(answers.size(), 7u);
  EXPECT_EQ(*answers.find(Value(1)), Value("int again"));
  EXPECT_EQ(*answers.find(Value(1.0)), Value("float"));
  EXPECT_EQ(*answers.find(Value(true)), Value("bool"));
  EXPECT_EQ(*answers.find("1"), Value("text"));
  EXPECT_EQ(*answers.find(Value(BigInt{"99999999999999999999"})), Value("wide"));
  EXPECT_EQ(answers.find(Value(false)), nullptr);
  EXPECT_EQ(answers.find(Value(2)), nullptr);

  for (const Value& empty :
       {Value(Table{}), Value(Array{}), Value(""), Value(0), Value(false), Value(0.0)})
    EXPECT_TRUE(answers_table(empty).empty());
}

TEST(AnswersRule, RefusesOtherShapes) {
  const std::vector<Value> refused = {
      Value(Array{Value(Array{Value("a"), Value("b"), Value("c")})}),
      Value(Array{Value(Array{Value("a")})}),
      Value(Array{Value(pair("a", "b")), Value("ab")}),          // a two-character text is no pair
      Value(Array{Value(pair(Value(Array{Value("k")}), "b"))}),  // cannot be looked up
      Value(Array{Value(pair(Value(Table{}), "b"))}),
      Value("发货"),
      Value(1),
      Value(true),
      Value(LocalDate{2026, 1, 1}),
  };
  for (const Value& v : refused) EXPECT_THROW(answers_table(v), std::invalid_argument);
}

}  // namespace
}  // namespace selvod::storefront
