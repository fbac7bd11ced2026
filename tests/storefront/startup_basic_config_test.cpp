/*
 * Checks how normalise_basic_config turns the shop name and front page description into text, in
 * place, within a config table. Each value in the first test is tried under both keys, since they
 * follow one rule and differ only in their default. The second test covers what must stay
 * untouched: other keys, their values and the order of entries.
 */
#include "storefront/basic_config.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace selvod::storefront {
namespace {

using formats::Array;
using formats::Table;
using formats::Value;

// Stands for the key's own default in the table below.
constexpr const char* by_default = "<default>";

TEST(BasicConfig, ValuesBecomeStrippedTextOrTheDefault) {
  struct Case {
    const char* name;
    std::optional<Value> value;
    const char* text;  // nullptr: any readable text but the default
  };
  Table one_entry;
  one_entry.set("k", 1);
  // Emptiness is judged before blanks are stripped: "" takes the default, while a text of blanks
  // only is not empty and ends up as "". An array holding a zero is not empty either, so it is
  // shown as text.
  const Case cases[] = {
      {"missing", std::nullopt, by_default},
      {"empty text", Value(""), by_default},
      {"zero", Value(0), by_default},
      {"zero float", Value(0.0), by_default},
      {"negative zero float", Value(-0.0), by_default},
      {"false", Value(false), by_default},
      {"empty array", Value(Array{}), by_default},
      {"empty table", Value(Table{}), by_default},
      {"blanks only", Value(" \t\u3000 "), ""},
      {"text with blanks", Value("\u3000 茶叶小店\u00a0\n"), "茶叶小店"},
      {"inner blanks kept", Value(" 茶 叶 "), "茶 叶"},
      {"integer", Value(123), "123"},
      {"negative integer", Value(-7), "-7"},
      {"wide integer", Value(formats::BigInt{"-123456789012345678901234567890"}),
       "-123456789012345678901234567890"},
      {"true", Value(true), "True"},
      {"float", Value(2.0), "2.0"},
      {"float fraction", Value(0.1), "0.1"},
      {"one element array", Value(Array{Value(0)}), nullptr},
      {"one entry table", Value(one_entry), nullptr},
  };
  for (const Case& c : cases) {
    for (const auto& [key, fallback] :
         {std::pair{"商城名称", "精品商城"}, std::pair{"首页描述", "精选优质商品，放心选购"}}) {
      Table config;
      // The missing case leaves the key out altogether, so the find below succeeds only if
      // normalising adds it.
      if (c.value) config.set(key, *c.value);
      normalise_basic_config(config);
      const std::string* text = config.find(key)->get_if<std::string>();
      ASSERT_NE(text, nullptr) << c.name;
      if (c.text == nullptr) {
        // Shown in some readable form, never the default.
        EXPECT_FALSE(text->empty()) << c.name;
        EXPECT_NE(*text, fallback) << c.name;
      } else {
        // Compares addresses, not characters. It works because the table uses the by_default
        // pointer itself; a literal with the same text might not compare equal.
        const char* expected = c.text == by_default ? fallback : c.text;
        EXPECT_EQ(*text, expected) << c.name << " under " << key;
      }
    }
  }
}

TEST(BasicConfig, OtherKeysAndTheirOrderStay) {
  Table config;
  config.set("颜色", "red");
  config.set("首页描述", "  好茶  ");
  config.set("数量", 5);
  normalise_basic_config(config);
  std::vector<std::string> keys;
  for (const auto& entry : config) keys.push_back(entry.key);
  // 首页描述 keeps its second place though its value changes, and the absent 商城名称 is added at the end.
  EXPECT_EQ(keys, (std::vector<std::string>{"颜色", "首页描述", "数量", "商城名称"}));
  EXPECT_EQ(*config.find("首页描述"), Value("好茶"));
  EXPECT_EQ(*config.find("数量"), Value(5));
  EXPECT_EQ(*config.find("商城名称"), Value("精品商城"));
}

}  // namespace
}  // namespace selvod::storefront
