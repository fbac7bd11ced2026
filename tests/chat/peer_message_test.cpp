#include "chat/message.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace selvod::chat;
using selvod::formats::BigInt;
using selvod::formats::Null;
using selvod::formats::Table;
using selvod::formats::Value;

TEST(PeerMessage, RefusesWhatIsNotAnObjectWithTextType) {
  const char* bad[] = {
      "hello",
      "",
      "[1, 2]",
      "42",
      "\"first_connect\"",
      "null",
      "{}",
      "{\"type\": 5}",
      "{\"type\": null}",
      "{\"kind\": \"chat\"}",
      "{\"type\": \"chat\"",
      "{\"type\": [\"chat\"]}",
  };
  for (const char* text : bad) EXPECT_THROW(PeerMessage{text}, MessageError) << text;
}

TEST(PeerMessage, ReadsFieldsByNameWithTheirKinds) {
  const PeerMessage m(
      R"({"msg": {"a": [1, true]}, "type": "chat", "keyword": null, "dialog_index": "12"})");
  EXPECT_EQ(m.type(), "chat");
  EXPECT_TRUE(m.field("keyword").is<Null>());
  EXPECT_TRUE(m.field("msg").is<Table>());
  EXPECT_EQ(m.text("dialog_index"), "12");
  // A missing field and one of the wrong kind each end the handling.
  EXPECT_THROW(m.field("client_token"), MessageError);
  EXPECT_THROW(m.text("client_token"), MessageError);
  EXPECT_THROW(m.text("keyword"), MessageError);
  EXPECT_THROW(m.text("msg"), MessageError);

  // A type other than the three is read all the same; the endpoints ignore it.
  EXPECT_EQ(PeerMessage(R"({"type": "hello"})").type(), "hello");
  EXPECT_EQ(PeerMessage(R"({"type": "首次"})").type(), "首次");
}

}  // namespace
