/*
 * Reads peer messages from JSON text and writes their parts out again in three forms:
 * structured_text for a table, forward_text for the frame that carries a visitor's msg, and
 * record_text for the log. A lone surrogate passes the reading but can fail the writing. The
 * forwarding and record tests wrap each raw value with msg_of and keep the wrapped text in a local
 * payload while the message is in use.
 */
#include "chat/message.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace selvod::chat;
using selvod::formats::BigInt;
using selvod::formats::JsonError;
using selvod::formats::Null;
using selvod::formats::RawJson;
using selvod::formats::Table;
using selvod::formats::Value;

// The rows fail at three depths: text that is not complete JSON, JSON that is not an object, and
// an object whose type is absent or not a text.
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
  // Braces are needed: as a statement, PeerMessage(text) would declare a new variable called text
  // instead of reading the row.
  for (const char* text : bad) EXPECT_THROW(PeerMessage{text}, MessageError) << text;
}

TEST(PeerMessage, ReadsFieldsByNameWithTheirKinds) {
  const PeerMessage m(
      R"({"msg": {"a": [1, true]}, "type": "chat", "keyword": null, "dialog_index": "12"})");
  EXPECT_EQ(m.type(), "chat");
  EXPECT_EQ(m.field("keyword").kind(), RawJson::Kind::null);
  EXPECT_EQ(m.field("msg").kind(), RawJson::Kind::object);
  EXPECT_EQ(m.field("msg").source(), R"({"a": [1, true]})");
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

TEST(PeerMessage, KeepsSurrogateEscapesInItsTexts) {
  // A repeated field takes its last value; texts are decoded when asked for.
  const PeerMessage m(
      R"({"type": "chat", "msg": "x", "msg": "a\ud83d\ude00b\ud800", "dialog_index": "\udc00"})");
  EXPECT_EQ(m.field("msg").text(),
            "a\xF0\x9F\x98\x80"
            "b\xED\xA0\x80");
  EXPECT_EQ(m.text("dialog_index"), "\xED\xB0\x80");
  // Raw bytes of a surrogate are not UTF-8, and not JSON either.
  EXPECT_THROW(PeerMessage("{\"type\": \"chat\", \"msg\": \"\xED\xA0\x80\"}"), MessageError);
}

// The msg of each row, as it stands in the visitor's message.
const std::string& msg_of(const char* msg, std::string& payload) {
  // msg goes in unquoted, so a row must be a complete JSON value and a text row brings its own
  // quotes.
  payload = std::string(R"({"type": "chat", "msg": )") + msg + "}";
  return payload;
}

TEST(ForwardText, WritesTheVisitorsMsgInTheSystemsForm) {
  const struct {
    const char* msg;
    const char* written;
  } cases[] = {
      {R"("发货了吗\n\"快\"\/")", R"("发货了吗\n\"快\"/")"},
      {R"("\u00e9\ud83d\ude00\u0001\u007f")", "\"é😀\\u0001\x7f\""},
      {R"([ 1 ,2.50,-0, 1E2, 1e400, 123456789012345678901234, true,null ])",
       "[1, 2.5, 0, 100.0, Infinity, 123456789012345678901234, true, null]"},
      {R"({"b":1,"a":{"x":[]},"b":{"c":2,"c":3}})", R"({"b": {"c": 3}, "a": {"x": []}})"},
      {R"({"\u0061":1,"a":2})", R"({"a": 2})"},
      {R"([[[]],{},[{}]])", "[[[]], {}, [{}]]"},
      // A value that a repeated key replaces is never written, whatever it holds.
      {R"({"a":"\ud800","a":[1,{"b":"\ud800","b":"ok"},"\\n"],"b":{"c":"\udc00","c":-0}})",
       R"({"a": [1, {"b": "ok"}, "\\n"], "b": {"c": 0}})"},
  };
  for (const auto& c : cases) {
    std::string payload;
    const PeerMessage m(msg_of(c.msg, payload));
    EXPECT_EQ(forward_text("3", m.field("msg"), Null{}),
              std::string(R"({"type": "chat", "dialog_index": "3", "msg": )") + c.written +
                  R"(, "auto_answer": null})")
        << c.msg;
  }
  // A wide object with repeated keys settles them in one pass.
  std::string wide = "{";
  // Each key comes twice: k5 first holds 5, then 10005, and the later value must win.
  for (int i = 0; i < 20000; ++i)
    wide += "\"k" + std::to_string(i % 10000) + "\":" + std::to_string(i) + ",";
  wide.back() = '}';
  std::string payload;
  const PeerMessage m(msg_of(wide.c_str(), payload));
  // Writing the raw msg must give the same text as reading it into a value first and writing that.
  EXPECT_EQ(selvod::formats::write_json(m.field("msg")),
            selvod::formats::write_json(selvod::formats::read_json(wide)));
}

// The third text holds a pair in the wrong order, which leaves both halves unpaired; the last
// shows that a key is checked like a value.
TEST(ForwardText, AnUnpairedSurrogateCannotBeWritten) {
  for (const char* msg : {R"("\ud800")", R"("a\udc00b")", R"("\ude00\ud83d")",
                          R"(["ok", {"k": "\udbff"}])", R"({"\ud800": 1})"}) {
    std::string payload;
    const PeerMessage m(msg_of(msg, payload));
    try {
      forward_text("3", m.field("msg"), Null{});
      ADD_FAILURE() << msg;
    } catch (const JsonError& e) {
      EXPECT_TRUE(std::string(e.what()).find("unpaired surrogate") != std::string::npos)
          << e.what();
    }
  }
}

// A text on its own is shown without quotes or escapes; arrays and objects come out as JSON, so a
// text inside them keeps its quotes.
TEST(RecordText, ShowsEachKindOfMsg) {
  const struct {
    const char* msg;
    const char* shown;
  } cases[] = {
      {R"("你好|世界\n第二行")", "你好|世界\n第二行"},
      {"42", "42"},
      {"-7", "-7"},
      {"123456789012345678901234", "123456789012345678901234"},
      {"true", "True"},
      {"false", "False"},
      {"null", "None"},
      {"1.5", "1.5"},
      {R"([1,"a"])", "[1, \"a\"]"},
      {R"({"a":1})", "{\"a\": 1}"},
      {R"("\ud83d\ude00")", "😀"},
  };
  for (const auto& c : cases) {
    std::string payload;
    const PeerMessage m(msg_of(c.msg, payload));
    EXPECT_EQ(record_text(m.field("msg")), c.shown) << c.msg;
  }
  // A text is handed on as read; the log refuses it if it is not UTF-8.
  std::string payload;
  const PeerMessage m(msg_of(R"("\ud800")", payload));
  EXPECT_EQ(record_text(m.field("msg")), "\xED\xA0\x80");
  // Inside an array the same escape goes through the JSON writer, which throws instead of passing
  // the bytes on.
  EXPECT_THROW(record_text(PeerMessage(msg_of(R"(["\ud800"])", payload)).field("msg")), JsonError);
}

}  // namespace
