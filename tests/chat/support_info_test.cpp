/*
 * Loads agent profiles from files in a temporary store and checks both the returned record and the
 * copy kept in the state's support_infos. A good load normalises the values and stores the record
 * under the agent's id; a failed one throws and leaves the stored profiles as they were.
 */
#include <gtest/gtest.h>

#include <string>

#include "chat/support_page.hpp"
#include "chat_fixture.hpp"

namespace {

using namespace selvod::chat;
using selvod::formats::Array;
using selvod::formats::LocalDate;
using selvod::formats::Table;
using selvod::formats::Value;

// A fresh chat state over a store folder of its own.
struct Profiles {
  // The order matters: the catalogue needs the store's items folder, and the state is built from
  // both, so they must exist first and go last.
  selvod::test::TempStore store;
  selvod::storefront::ItemCatalogue catalogue{store.store.items_dir};
  SharedState state{store.store, catalogue, store.log};
  void write(std::string_view id, std::string_view bytes) const {
    test::write_profile(store, id, bytes);
  }
};

TEST(SupportInfo, NormalisesAndStoresTheProfile) {
  Profiles profiles;
  profiles.write("agent1",
                 "\"客服密码\" = \" secret \"\r\nid = \"other\"\r\n\"开场白\" = \"  您好  \"\r\n"
                 "level = 3\r\n");
  // The file's id "other" gives way to the id asked for but keeps its place among the keys, and
  // the unknown key level is carried along unchanged.
  const Table record = get_support_info(profiles.state, "agent1");
  std::vector<std::string> keys;
  for (const auto& entry : record) keys.push_back(entry.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"客服密码", "id", "开场白", "level"}));
  EXPECT_EQ(*record.find("客服密码"), Value("secret"));
  EXPECT_EQ(*record.find("id"), Value("agent1"));
  EXPECT_EQ(*record.find("开场白"), Value("您好"));
  EXPECT_EQ(*record.find("level"), Value(3));
  ASSERT_TRUE(profiles.state.support_infos.contains("agent1"));
  EXPECT_EQ(profiles.state.support_infos.at("agent1"), record);

  // Without the two keys: the defaults are added after the file's own keys.
  profiles.write("agent2", "name = \"x\"\n");
  const Table bare = get_support_info(profiles.state, "agent2");
  keys.clear();
  for (const auto& entry : bare) keys.push_back(entry.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "id", "开场白", "客服密码"}));
  EXPECT_EQ(*bare.find("客服密码"), Value(selvod::test::test_key));

  // Integers of any width read; the greeting takes the decimal text.
  profiles.write("agent3",
                 "\"开场白\" = -99_999_999_999_999_999_999\nlevel = [0o7777777777777777777777]\n");
  const Table wide = get_support_info(profiles.state, "agent3");
  // Neither number fits in 64 bits. The greeting loses its underscores and keeps its sign; the 22
  // octal sevens make 66 one-bits, which is 73786976294838206463.
  EXPECT_EQ(*wide.find("开场白"), Value("-99999999999999999999"));
  EXPECT_EQ(*wide.find("level"),
            Value(Array{Value(selvod::formats::BigInt{"73786976294838206463"})}));
}

TEST(SupportInfo, FailureLeavesTheEarlierProfileInForce) {
  Profiles profiles;
  profiles.write("agent1", "\"客服密码\" = \"old\"\n");
  // This first load puts "old" into the state; without it the lookups in the loop would find no
  // entry.
  get_support_info(profiles.state, "agent1");
  // The last row fails because a bare TOML key is limited to ASCII letters, digits, "-" and "_"; a
  // Chinese key has to be quoted.
  const struct {
    const char* what;
    std::string bytes;
  } broken[] = {
      {"byte-order mark", "\xEF\xBB\xBF\"客服密码\" = \"new\"\n"},
      {"invalid UTF-8", "\"客服密码\" = \"n\xFF\"\n"},
      {"invalid TOML", "\"客服密码\" = \n"},
      {"bare Chinese key", "客服密码 = \"new\"\n"},
  };
  for (const auto& b : broken) {
    profiles.write("agent1", b.bytes);
    EXPECT_ANY_THROW(get_support_info(profiles.state, "agent1")) << b.what;
    EXPECT_EQ(*profiles.state.support_infos.at("agent1").find("客服密码"), Value("old")) << b.what;
  }
  // An agent without a profile file fails the same way, and no empty entry may be left behind.
  EXPECT_ANY_THROW(get_support_info(profiles.state, "nobody"));
  EXPECT_FALSE(profiles.state.support_infos.contains("nobody"));
}

}  // namespace
