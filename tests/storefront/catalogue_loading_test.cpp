// Item files through the catalogue: conversion, key order, caching and what a
// failure leaves in the caches.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "../support/temp_store.hpp"
#include "platform/digest.hpp"
#include "storefront/item_catalogue.hpp"
#include "storefront/store.hpp"

namespace selvod::storefront {
namespace {

namespace fs = std::filesystem;

// Gives each test a temporary store and a catalogue over its items folder, so files written
// through write_item are what the catalogue reads.
class Catalogue : public ::testing::Test {
 protected:
  void write_item(const std::string& id, const std::string& bytes) {
    fs::create_directories(store().items_dir / id);
    // Binary mode lets CR, LF and invalid UTF-8 reach the catalogue as given. The temporary stream
    // closes at the end of the statement, so the bytes are in the file before the next call. An
    // existing file is replaced.
    std::ofstream(store().items_dir / id / "info.toml.txt", std::ios::binary) << bytes;
  }

  Store& store() { return folder_.store; }
  // The reference is mutable because the failure test assigns a fresh catalogue through it.
  ItemCatalogue& catalogue() { return catalogue_; }
  const std::string& update_item_info_json(const std::string& id) {
    return catalogue_.update_item_info_json(id);
  }
  const formats::Table& update_item_info(const std::string& id) {
    return catalogue_.update_item_info(id);
  }

  test::TempStore folder_;
  // Declared after folder_, whose path it is built from; members are initialised in this order.
  ItemCatalogue catalogue_{folder_.store.items_dir};
};

TEST_F(Catalogue, AddsMissingKeysLastInTheirOrder) {
  write_item("a01",
             "\"库存\" = \"5\"\n\"价格\" = 12.5\n[\"自动回复\"]\n\"发货\" = \"三天内\"\n\"退货\" = "
             "\"七天\"\n");
  // Stock given as text becomes a number, and a price given as a number becomes text. The answers
  // shrink to their keywords, and the missing id and 详情 follow the file's own keys.
  EXPECT_EQ(
      update_item_info_json("a01"),
      R"({"库存": 5, "价格": "12.5", "自动回复": ["发货", "退货"], "id": "a01", "详情": ""})");
  // The answers themselves are kept here, apart from the JSON.
  const AutoAnswers& answers = catalogue().auto_answers.at("a01");
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(*answers.find("发货"), formats::Value("三天内"));

  // The file's own "id" keeps its place; no 详情 and no 自动回复 come last.
  write_item("b02", "\"id\" = 7\n\"库存\" = 1\n\"名称\" = \"绿茶\"\n\"价格\" = 2\n");
  EXPECT_EQ(
      update_item_info_json("b02"),
      R"({"id": "b02", "库存": 1, "名称": "绿茶", "价格": "2.0", "详情": "", "自动回复": []})");
  // at() throws when there is no entry, so this also shows that an item without answers gets an
  // empty one.
  EXPECT_TRUE(catalogue().auto_answers.at("b02").empty());
}

TEST_F(Catalogue, ConvertsDescriptionPairsAndOtherValues) {
  write_item("c03",
             "\"详情\" = \"<p>\\\"好\\\"</p>[[a.png]]\\n[[b.JPG]]\"\n"
             "\"库存\" = \"123456789012345678901234567890\"\n"
             "\"价格\" = \"1e16\"\n"
             "\"重量\" = nan\n"
             "\"规格\" = { \"长\" = 1.0, \"标签\" = [true, \"\\u0001\"] }\n"
             "\"自动回复\" = [[\"k\", \"1\"], [\"j\", 2024-01-01], [\"k\", \"3\"]]\r\n");
  // The upper-case JPG marker stays as text because extensions match by exact case. The stock
  // keeps all 30 digits, nan is written as the bare word NaN, and the control character is
  // escaped. Keyword k occurs twice but is listed once, at its first place.
  EXPECT_EQ(
      update_item_info_json("c03"),
      R"({"详情": "<p>\"好\"</p><img src='a.png'>\n[[b.JPG]]", )"
      R"("库存": 123456789012345678901234567890, "价格": "1e+16", "重量": NaN, )"
      R"("规格": {"长": 1.0, "标签": [true, "\u0001"]}, "自动回复": ["k", "j"], "id": "c03"})");
  // A date as an answer reaches the chat, never the JSON.
  EXPECT_EQ(*catalogue().auto_answers.at("c03").find("k"), formats::Value("3"));
  EXPECT_EQ(*catalogue().auto_answers.at("c03").find("j"),
            formats::Value(formats::LocalDate{2024, 1, 1}));
  // The table form returns the same conversion.
  EXPECT_EQ(*update_item_info("c03").find("价格"), formats::Value("1e+16"));
}

TEST_F(Catalogue, KeepsIntegersOfAnyWidthAndKeywordsOfAnyKind) {
  // The price is the double nearest the integer: 2^64 + 2049 lies past the
  // midpoint to the next double up, which truncating the digits would miss.
  write_item("d04",
             "\"库存\" = 123456789012345678901234567890\n"
             "\"价格\" = 18_446_744_073_709_553_665\n"
             "\"位\" = [0xffff_ffff_ffff_ffff_ffff, 0o7777777777777777777777777, 0b1" +
                 std::string(70, '0') +
                 "]\n"
                 "\"规格\" = {\"重\" = -99999999999999999999}\n"
                 "\"自动回复\" = [[1, \"one\"], [\"a\", \"b\"], [true, \"是\"], [1.5, \"半\"], "
                 "[99999999999999999999, \"大\"], [1, \"一\"]]\n"
                 "[[\"批次\"]]\n\"号\" = 18446744073709551616\n");
  EXPECT_EQ(update_item_info_json("d04"),
            R"({"库存": 123456789012345678901234567890, "价格": "1.8446744073709556e+19", )"
            R"("位": [1208925819614629174706175, 37778931862957161709567, )"
            R"(1180591620717411303424], "规格": {"重": -99999999999999999999}, )"
            R"("自动回复": [1, "a", true, 1.5, 99999999999999999999], )"
            R"("批次": [{"号": 18446744073709551616}], "id": "d04", "详情": ""})");
  const AutoAnswers& answers = catalogue().auto_answers.at("d04");
  // The pair [1, "一"] replaced the answer "one" of the first pair. The keyword true stayed
  // separate from 1, though both might count as one.
  EXPECT_EQ(*answers.find(formats::Value(1)), formats::Value("一"));
  EXPECT_EQ(*answers.find(formats::Value(formats::BigInt{"99999999999999999999"})),
            formats::Value("大"));

  // Thousands of digits read; the largest double is still a price.
  const std::string thousands = "1" + std::string(4999, '0');
  // The stock has 5000 digits. The price has 17 digits and 292 zeros, 309 places in all, which is
  // about 1.798e308 and just within the range of a double.
  write_item("e05", "\"库存\" = " + thousands + "\n\"价格\" = 17976931348623157" +
                        std::string(292, '0') + "\n");
  EXPECT_EQ(update_item_info_json("e05"), R"({"库存": )" + thousands +
                                              R"(, "价格": "1.7976931348623157e+308", )"
                                              R"("id": "e05", "详情": "", "自动回复": []})");
}

TEST_F(Catalogue, ConvertsOnlyWhenTheBytesChange) {
  const std::string first = "\"库存\" = 1\n\"价格\" = 1\n";
  write_item("a01", first);
  const std::string json = update_item_info_json("a01");
  EXPECT_EQ(catalogue().conversions, 1u);
  EXPECT_EQ(update_item_info_json("a01"), json);
  // Unchanged bytes are answered from the cache, so the count stays at 1.
  EXPECT_EQ(catalogue().conversions, 1u);
  EXPECT_EQ(catalogue().item_hashs.at("a01"), platform::md5_hex(first));

  write_item("a01", first + " ");  // one byte more, the same table
  EXPECT_EQ(update_item_info_json("a01"), json);
  // The cache is keyed by the MD5 of the raw bytes, not by the parsed table, so a trailing space
  // costs a conversion even though the JSON comes out the same.
  EXPECT_EQ(catalogue().conversions, 2u);

  write_item("a01", "\"库存\" = 2\n\"价格\" = 1\n");
  EXPECT_NE(update_item_info_json("a01"), json);
  EXPECT_EQ(catalogue().conversions, 3u);

  // Back to an earlier content that is not the last conversion: converted again.
  write_item("a01", first);
  EXPECT_EQ(update_item_info_json("a01"), json);
  EXPECT_EQ(catalogue().conversions, 4u);

  // Ids are cached as requested, each with its own JSON.
  write_item("A01", first);
  // The bytes are equal, but the id added to the JSON is the one requested, A01 instead of a01.
  // Where the file system ignores case both ids reach one folder, and the entries must still stay
  // apart.
  EXPECT_NE(update_item_info_json("A01"), json);
  EXPECT_EQ(catalogue().item_jsons.size(), 2u);
}

// The two flags record how far a failing conversion got. Neither is set when reading or parsing
// fails, infos_changed alone when a key's value is refused after the table was stored, and both
// when the answers were stored too and only writing the JSON failed.
struct FailureCase {
  const char* what;
  std::string bytes;    // the item file; empty: the folder is removed
  std::string message;  // a part of the error text
  bool infos_changed;
  bool answers_changed;
};

TEST_F(Catalogue, FailureLeavesTheCachesAsExpected) {
  // The good file carries an answer that the plain `ok` text lacks, so a replaced answer table can
  // be told from the old one.
  const std::string good = "\"库存\" = 1\n\"价格\" = 1\n\"自动回复\" = {\"旧\" = \"答\"}\n";
  const std::string ok = "\"库存\" = 1\n\"价格\" = 1\n";
  // Messages about keywords count elements from 1, while the path in a JSON error counts from 0:
  // "element 2" and 自动回复[1] are both the second pair. A price of 1 and 309 zeros is past the
  // largest double and fails after parsing; a stock of 10002 digits already fails in the parser.
  const std::vector<FailureCase> cases = {
      {"missing file", "", "info.toml.txt", false, false},
      {"invalid UTF-8", ok + "\"名\" = \"\xff\"\n", "商品列表/a01/info.toml.txt: not valid UTF-8",
       false, false},
      {"invalid TOML", "库存 = 1\n", "商品列表/a01/info.toml.txt: line 1", false, false},
      {"byte-order mark", "\xef\xbb\xbf" + ok, "商品列表/a01/info.toml.txt: ", false, false},
      {"lone CR", "\"库存\" = 1\r\"价格\" = 1\n", "商品列表/a01/info.toml.txt: ", false, false},
      {"no stock", "\"价格\" = 1\n", "商品列表/a01/info.toml.txt: 库存 is missing", true, false},
      {"bad stock", "\"库存\" = \"5.0\"\n\"价格\" = 1\n", "商品列表/a01/info.toml.txt: 库存 ", true,
       false},
      {"no price", "\"库存\" = 1\n", "商品列表/a01/info.toml.txt: 价格 is missing", true, false},
      {"bad price", "\"库存\" = 1\n\"价格\" = \"abc\"\n", "商品列表/a01/info.toml.txt: 价格 ", true,
       false},
      {"description not text", ok + "\"详情\" = 5\n", "商品列表/a01/info.toml.txt: 详情 ", true,
       false},
      {"bad answers", ok + "\"自动回复\" = \"x\"\n", "商品列表/a01/info.toml.txt: 自动回复 ", true,
       false},
      {"date in the table", ok + "\"上架\" = 2026-01-01\n\"自动回复\" = {\"新\" = \"答\"}\n",
       "(at 上架)", true, true},
      {"price beyond doubles", "\"库存\" = 1\n\"价格\" = 1" + std::string(309, '0') + "\n",
       "商品列表/a01/info.toml.txt: 价格 is too large", true, false},
      {"too many digits", "\"库存\" = 1" + std::string(10001, '0') + "\n\"价格\" = 1\n",
       "商品列表/a01/info.toml.txt: line 1, column 8: an integer of more than", false, false},
      {"array keyword", ok + "\"自动回复\" = [[\"a\", \"b\"], [[1], \"c\"]]\n",
       "自动回复 element 2 has a keyword that cannot be looked up", true, false},
      {"table keyword", ok + "\"自动回复\" = [[{}, \"c\"]]\n",
       "自动回复 element 1 has a keyword that cannot be looked up", true, false},
      {"date keyword", ok + "\"自动回复\" = [[\"a\", \"b\"], [2026-01-01, \"c\"]]\n",
       "a local date cannot be written as JSON (at 自动回复[1])", true, true},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh catalogue for each case keeps one failure's leftovers out of the next.
    catalogue() = ItemCatalogue{store().items_dir};
    write_item("a01", good);
    const std::string json = update_item_info_json("a01");
    // These must be copies: a reference into the maps would follow the change and the comparisons
    // below would find no difference.
    const formats::Table infos = catalogue().item_infos.at("a01");
    const AutoAnswers answers = catalogue().auto_answers.at("a01");

    if (c.bytes.empty())
      fs::remove_all(store().items_dir / "a01");
    else
      write_item("a01", c.bytes);
    // A failed attempt may already have stored the new table. The second attempt shows that this
    // is not taken for a finished conversion.
    for (int attempt = 0; attempt < 2; ++attempt) {  // fails again, every time
      try {
        update_item_info_json("a01");
        ADD_FAILURE() << "no failure";
      } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      }
    }
    // Hash and JSON move only when a conversion succeeds, so together they still describe the last
    // good bytes.
    EXPECT_EQ(catalogue().item_hashs.at("a01"), platform::md5_hex(good));
    EXPECT_EQ(catalogue().item_jsons.at("a01"), json);
    EXPECT_EQ(catalogue().item_infos.at("a01") != infos, c.infos_changed);
    EXPECT_EQ(catalogue().auto_answers.at("a01") != answers, c.answers_changed);

    // Mended back to the last good bytes: served from the cache, no conversion,
    // and the answers of a file that reached them stay.
    write_item("a01", good);
    const auto conversions = catalogue().conversions;
    EXPECT_EQ(update_item_info_json("a01"), json);
    EXPECT_EQ(catalogue().conversions, conversions);
    // A cache hit does not rebuild the answers. In the case "date in the table" auto_answers
    // therefore still holds 新 while the JSON served lists 旧.
    EXPECT_EQ(catalogue().auto_answers.at("a01") != answers, c.answers_changed);
  }
}

TEST_F(Catalogue, UnknownItemLeavesNoEntry) {
  // A lookup that inserts an empty entry before the file is read would be caught by the checks
  // below.
  EXPECT_THROW(update_item_info_json("nope"), std::exception);
  EXPECT_TRUE(catalogue().item_infos.empty());
  EXPECT_TRUE(catalogue().item_hashs.empty());
  EXPECT_TRUE(catalogue().item_jsons.empty());
  EXPECT_TRUE(catalogue().auto_answers.empty());
}

}  // namespace
}  // namespace selvod::storefront
