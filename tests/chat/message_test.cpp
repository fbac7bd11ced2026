/*
 * Checks both directions of the chat's message text: PeerMessage parses an incoming frame and
 * hands out its fields, structured_text writes a table as the JSON of an outgoing frame, and
 * record_text renders a msg value for the log. The tests call these directly, without a server,
 * socket or store.
 */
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
  // Three stages can refuse: text that does not parse (the empty string, the object with no
  // closing brace), JSON whose top level is no object, and an object whose type is missing or not
  // a string.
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
  // A null member counts as present, so field returns it where the absent client_token throws;
  // text refuses both, since it wants a string.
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

TEST(StructuredText, WritesMembersInOrderWithNonAsciiUnescaped) {
  Table login;
  login.append("password_status", true);
  login.append("support_index", "1");
  login.append("client_token", "20260403_091502|ab");
  EXPECT_EQ(
      structured_text(login),
      R"({"password_status": true, "support_index": "1", "client_token": "20260403_091502|ab"})");

  Table forward;
  forward.append("type", "chat");
  forward.append("dialog_index", "3");
  forward.append("msg", "发货了吗\n\"快\"");
  forward.append("auto_answer", Null{});
  EXPECT_EQ(structured_text(forward),
            "{\"type\": \"chat\", \"dialog_index\": \"3\", \"msg\": \"发货了吗\\n\\\"快\\\"\", "
            "\"auto_answer\": null}");
}

// Strings come out raw, without quotes or escapes, and booleans and null as True, False and None;
// an array or object is written as JSON, so a string inside it keeps its quotes.
TEST(RecordText, ShowsEachKindOfMsg) {
  Table object;
  object.append("a", 1);
  const struct {
    Value msg;
    const char* shown;
  } cases[] = {
      {Value("你好|世界\n第二行"), "你好|世界\n第二行"},
      {Value(42), "42"},
      {Value(-7), "-7"},
      {Value(BigInt{"123456789012345678901234"}), "123456789012345678901234"},
      {Value(true), "True"},
      {Value(false), "False"},
      {Value(Null{}), "None"},
      {Value(1.5), "1.5"},
      {Value(selvod::formats::Array{Value(1), Value("a")}), "[1, \"a\"]"},
      {Value(object), "{\"a\": 1}"},
  };
  for (const auto& c : cases) EXPECT_EQ(record_text(c.msg), c.shown);
}

}  // namespace
