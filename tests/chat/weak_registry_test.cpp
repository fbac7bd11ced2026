#include "chat/weak_registry.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using selvod::chat::WeakRegistry;
using Keys = std::vector<std::string>;

struct Conn {
  int id;
};

std::shared_ptr<Conn> conn(int id) {
  return std::make_shared<Conn>(Conn{id});
}

TEST(WeakRegistry, KeepsOrderOfFirstStoringAndReplacesInPlace) {
  WeakRegistry<Conn> registry;
  auto a = conn(1), b = conn(2), c = conn(3), a2 = conn(4);
  registry.set("1", a);
  registry.set("2", b);
  registry.set("3", c);
  registry.set("1", a2);  // present: keeps its place at the front
  EXPECT_EQ(registry.keys(), (Keys{"1", "2", "3"}));
  EXPECT_EQ(registry.get("1"), a2);

  EXPECT_TRUE(registry.erase("2"));
  EXPECT_FALSE(registry.erase("2"));
  registry.set("2", b);  // removed, so it comes back last
  EXPECT_EQ(registry.keys(), (Keys{"1", "3", "2"}));
  EXPECT_EQ(registry.get("missing"), nullptr);
}

TEST(WeakRegistry, ExpiredEntryCountsAsAbsent) {
  WeakRegistry<Conn> registry;
  auto a = conn(1), c = conn(3);
  auto b = conn(2);
  registry.set("1", a);
  registry.set("2", b);
  registry.set("3", c);
  b.reset();  // the registry does not keep it alive

  EXPECT_EQ(registry.get("2"), nullptr);
  EXPECT_FALSE(registry.contains("2"));
  EXPECT_EQ(registry.keys(), (Keys{"1", "3"}));
  auto snapshot = registry.snapshot();
  ASSERT_EQ(snapshot.size(), 2u);
  EXPECT_EQ(snapshot[0].first, "1");
  EXPECT_EQ(snapshot[0].second, a);
  EXPECT_EQ(snapshot[1].second, c);

  // Storing under the expired key appends it last, not at its old place.
  auto b2 = conn(5);
  registry.set("2", b2);
  EXPECT_EQ(registry.keys(), (Keys{"1", "3", "2"}));
  EXPECT_EQ(registry.get("2"), b2);
}

TEST(WeakRegistry, SnapshotHoldsConnectionsAfterTheRegistryLetsGo) {
  WeakRegistry<Conn> registry;
  auto a = conn(1);
  registry.set("1", a);
  auto snapshot = registry.snapshot();
  std::weak_ptr<Conn> watch = a;
  a.reset();
  EXPECT_FALSE(watch.expired());  // the snapshot keeps it for the search's length
  EXPECT_EQ(snapshot[0].second->id, 1);
  snapshot.clear();
  EXPECT_TRUE(watch.expired());
  EXPECT_TRUE(registry.keys().empty());
}

// What a connection takes out when it ends: only entries that still hold it.
TEST(WeakRegistry, EraseHeldTakesOutOnlyTheGivenConnectionsEntry) {
  WeakRegistry<Conn> registry;
  auto a = conn(1), b = conn(2);
  registry.set("1", a);
  registry.set("2", a);
  registry.set("2", b);  // taken over
  EXPECT_FALSE(registry.erase_held("2", a.get()));
  EXPECT_FALSE(registry.erase_held("missing", a.get()));
  EXPECT_TRUE(registry.erase_held("1", a.get()));
  EXPECT_EQ(registry.keys(), (Keys{"2"}));
  EXPECT_EQ(registry.size(), 1u);
  EXPECT_EQ(registry.get("2"), b);
}

}  // namespace
