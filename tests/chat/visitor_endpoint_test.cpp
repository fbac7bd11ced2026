#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "chat/item_chat.hpp"
#include "chat/support_qa.hpp"
#include "chat_fixture.hpp"

namespace {

using namespace selvod::chat::test;
using Order = std::vector<std::string>;
const std::string offline = "当前客服未在线, 请稍后再咨询!";

TEST_F(ChatFlow, DialogsWithoutAnAgentGetTheOfflineNotice) {
  auto v = visitor();
  v->send_text(R"({"type": "first_connect"})");
  EXPECT_EQ(next_text(*v),
            R"({"dialog_index": "1", "client_token": ")" + visitor_token_of("1") + "\"}");
  EXPECT_EQ(next_text(*v), offline);
  v->send_text(R"({"type": "chat", "keyword": null, "msg": "在吗"})");
  EXPECT_EQ(next_text(*v), offline);
  v->send_text(R"({"type": "chat", "keyword": null, "msg": "在吗"})");
  EXPECT_EQ(next_text(*v), offline);  // each chat searches again

  // The counter is process-wide: another page's dialog takes the next index.
  auto w = visitor("b02");
  EXPECT_EQ(start(*w).index, "2");
  EXPECT_EQ(next_text(*w), offline);
  EXPECT_EQ(start(*v).index, "3");
}

TEST_F(ChatFlow, NewDialogsGoToTheLoginPointsInTurn) {
  ASSERT_EQ(page("agent1").status, 200);
  std::unique_ptr<WebSocketClient> agents[3];
  for (auto& a : agents) {
    a = agent();
    login(*a);
  }
  for (int i = 0; i < 3; ++i) {
    auto v = visitor();
    const Dialog d = start(*v);
    EXPECT_EQ(d.index, std::to_string(i + 1));
    EXPECT_EQ(next_text(*agents[i]), "__test__");
    EXPECT_EQ(next_text(*agents[i]),
              R"({"type": "creat_chat", "dialog_index": ")" + d.index + R"(", "item_id": "a01"})");
    expect_silence(*v);
  }
  EXPECT_EQ(server.support_order(), (Order{"1", "2", "3"}));
  const std::string log = read_log();
  for (const char* index : {"1", "2", "3"})
    EXPECT_NE(log.find(std::string("|") + start_time + "_" + index + "|a01\r\n"),
              std::string::npos);
}

TEST_F(ChatFlow, ALoginPointThatTakesNoFramesIsSkippedAndMovedLast) {
  ASSERT_EQ(page("agent1").status, 200);
  std::unique_ptr<WebSocketClient> agents[3];
  for (auto& a : agents) {
    a = agent();
    login(*a);
  }
  // Login point 1 keeps its place but its connection no longer takes frames.
  auto dead = server.on_loop([&] {
    auto connection = std::make_shared<selvod::chat::support_qa>(server.state());
    state.supports.set("1", connection);
    return connection;
  });
  auto v = visitor();
  start(*v);
  EXPECT_EQ(next_text(*agents[1]), "__test__");
  EXPECT_EQ(next_text(*agents[1]),
            R"({"type": "creat_chat", "dialog_index": "1", "item_id": "a01"})");
  EXPECT_EQ(server.support_order(), (Order{"3", "1", "2"}));
  expect_silence(*agents[0]);
  server.on_loop([&] { dead.reset(); });
}

TEST_F(ChatFlow, FirstChatSearchesPausesThenForwards) {
  auto v = visitor();
  const Dialog d = start(*v);
  EXPECT_EQ(next_text(*v), offline);
  ASSERT_EQ(page("agent1").status, 200);
  auto a = agent();
  const std::string token = login(*a);
  const std::string stamp = token.substr(0, token.find('|'));

  const auto sent = std::chrono::steady_clock::now();
  v->send_text(R"({"type": "chat", "keyword": "发货", "msg": "什么时候发货|快\n吗"})");
  EXPECT_EQ(next_text(*a), "__test__");
  EXPECT_EQ(next_text(*a), R"({"type": "creat_chat", "dialog_index": "1", "item_id": "a01"})");
  EXPECT_EQ(next_text(*a), R"({"type": "chat", "dialog_index": "1", "msg": "什么时候发货|快\n吗", )"
                           R"("auto_answer": "48小时内发货"})");
  EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::seconds(1));
  expect_silence(*v);

  // Bound now: the next chat goes straight to the agent, without a search.
  v->send_text(R"({"type": "chat", "keyword": "别的", "msg": 7})");
  EXPECT_EQ(next_text(*a),
            R"({"type": "chat", "dialog_index": "1", "msg": 7, "auto_answer": null})");

  const std::string log = read_log();
  const std::string who = "agent1|" + stamp + "|" + start_time + "_1|";
  const auto dialog_at = log.find("|新的对话|" + who + "a01\r\n");
  const auto message_at = log.find("|访客发言|" + who + "什么时候发货|快\\n吗\r\n");
  ASSERT_NE(dialog_at, std::string::npos) << log;
  ASSERT_NE(message_at, std::string::npos) << log;
  EXPECT_LT(dialog_at, message_at);
  EXPECT_NE(log.find("|访客发言|" + who + "7\r\n"), std::string::npos) << log;
}

TEST_F(ChatFlow, RelayBothWaysWithAutomaticAnswers) {
  ASSERT_EQ(page("agent1").status, 200);
  auto a = agent();
  const std::string token = login(*a);
  auto v = visitor();
  start(*v);
  next_text(*a);
  next_text(*a);

  const struct {
    const char* keyword;
    const char* msg;
    const char* answer;
  } cases[] = {
      {R"("发货")", R"("多久到")", R"("48小时内发货")"},
      {R"("没有")", R"("多久到")", "null"},
      {"null", "true", "null"},
      {"3", R"({"x": [1]})", "null"},
      {"1", R"("一")", R"("一号")"},
      {"1.0", R"("一")", "null"},
      {R"("1")", R"("一")", "null"},
      {"true", R"("是吗")", R"("是")"},
  };
  for (const auto& c : cases) {
    v->send_text(std::string(R"({"type": "chat", "keyword": )") + c.keyword +
                 ", \"msg\": " + c.msg + "}");
    EXPECT_EQ(next_text(*a), std::string(R"({"type": "chat", "dialog_index": "1", "msg": )") +
                                 c.msg + ", \"auto_answer\": " + c.answer + "}");
  }
  a->send_text(R"({"type": "chat", "dialog_index": "1", "msg": "明天到 \"好\""})");
  EXPECT_EQ(next_text(*v), "明天到 \"好\"");

  // A keyword that cannot be a key fails the relay: the offline notice, still bound.
  v->send_text(R"({"type": "chat", "keyword": ["发货"], "msg": "x"})");
  EXPECT_EQ(next_text(*v), offline);
  v->send_text(R"({"type": "chat", "keyword": {"k": 1}, "msg": "x"})");
  EXPECT_EQ(next_text(*v), offline);
  // So does a msg that cannot become UTF-8: nothing reaches the agent, no record.
  // A pair of escapes is the one character it names.
  for (const char* msg : {R"("坏\ud800")", R"(["坏", {"k": "\udfff"}])", R"({"坏\udbff": 1})"}) {
    v->send_text(std::string(R"({"type": "chat", "keyword": null, "msg": )") + msg + "}");
    EXPECT_EQ(next_text(*v), offline) << msg;
  }
  v->send_text(R"({"type": "chat", "keyword": null, "msg": "\ud83d\ude00"})");
  EXPECT_EQ(next_text(*a),
            R"({"type": "chat", "dialog_index": "1", "msg": "😀", "auto_answer": null})");
  v->send_text(R"({"type": "chat", "keyword": null, "msg": "又来"})");
  EXPECT_EQ(next_text(*a),
            R"({"type": "chat", "dialog_index": "1", "msg": "又来", "auto_answer": null})");

  const std::string log = read_log();
  const std::string who = "agent1|" + token.substr(0, token.find('|')) + "|" + start_time + "_1|";
  for (const std::string shown : {"多久到", "True", "{\"x\": [1]}", "又来", "😀"})
    EXPECT_NE(log.find("|访客发言|" + who + shown + "\r\n"), std::string::npos) << shown;
  EXPECT_EQ(log.find("坏"), std::string::npos) << log;
  EXPECT_NE(log.find("|客服发言|" + who + "明天到 \"好\"\r\n"), std::string::npos) << log;
}

TEST_F(ChatFlow, ItemWithoutAutomaticAnswersCountsAsHavingNone) {
  ASSERT_EQ(page("agent1").status, 200);
  auto a = agent();
  login(*a);
  // Bound: the relay forwards with a null answer instead of the offline notice.
  auto v = visitor("never_requested");
  start(*v);
  EXPECT_EQ(next_text(*a), "__test__");
  EXPECT_EQ(next_text(*a),
            R"({"type": "creat_chat", "dialog_index": "1", "item_id": "never_requested"})");
  v->send_text(R"({"type": "chat", "keyword": "发货", "msg": "hi"})");
  EXPECT_EQ(next_text(*a),
            R"({"type": "chat", "dialog_index": "1", "msg": "hi", "auto_answer": null})");
  expect_silence(*v);
}

TEST_F(ChatFlow, ChatVariantForwardsForAnItemWithoutAnswers) {
  auto v = visitor("never_requested");
  start(*v);
  EXPECT_EQ(next_text(*v), offline);
  ASSERT_EQ(page("agent1").status, 200);
  auto a = agent();
  login(*a);
  v->send_text(R"({"type": "chat", "keyword": "发货", "msg": "hi"})");
  EXPECT_EQ(next_text(*a), "__test__");
  next_text(*a);
  EXPECT_EQ(next_text(*a),
            R"({"type": "chat", "dialog_index": "1", "msg": "hi", "auto_answer": null})");
  v->send_text(R"({"type": "chat", "keyword": null, "msg": "again"})");
  EXPECT_EQ(next_text(*a),
            R"({"type": "chat", "dialog_index": "1", "msg": "again", "auto_answer": null})");
}

TEST_F(ChatFlow, VisitorReconnect) {
  ASSERT_EQ(page("agent1").status, 200);
  auto a = agent();
  login(*a);
  auto first = visitor();
  const Dialog d = start(*first);
  next_text(*a);
  next_text(*a);

  // A valid token while the earlier connection is open: no reply, and the agent's
  // messages now reach only the newer connection, even after the earlier one ends.
  auto second = visitor("b02");
  second->send_text(R"({"type": "reconnect", "dialog_index": "1", "client_token": ")" + d.token +
                    "\"}");
  expect_silence(*second);
  a->send_text(R"({"type": "chat", "dialog_index": "1", "msg": "one"})");
  EXPECT_EQ(next_text(*second), "one");
  expect_silence(*first);
  // The earlier connection still relays its own messages while it is open.
  first->send_text(R"({"type": "chat", "keyword": null, "msg": "from first"})");
  EXPECT_EQ(next_text(*a),
            R"({"type": "chat", "dialog_index": "1", "msg": "from first", "auto_answer": null})");
  first->close();
  a->send_text(R"({"type": "chat", "dialog_index": "1", "msg": "two"})");
  EXPECT_EQ(next_text(*second), "two");
  // The resumed connection keeps its own item id for the answers.
  second->send_text(R"({"type": "chat", "keyword": "发货", "msg": "x"})");
  EXPECT_EQ(next_text(*a),
            R"({"type": "chat", "dialog_index": "1", "msg": "x", "auto_answer": null})");
}

TEST_F(ChatFlow, VisitorTokensThatDoNotCheckCloseWith1008) {
  auto v = visitor();
  const Dialog d = start(*v);
  next_text(*v);
  std::string upper = d.token;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string edited = d.token;
  edited[10] = edited[10] == 'a' ? 'b' : 'a';
  const std::string agent_digest = selvod::chat::agent_token(test_key, "agent1", "2026", "1");
  const std::string bad[] = {
      R"({"type": "reconnect", "dialog_index": "1", "client_token": ")" + upper + "\"}",
      R"({"type": "reconnect", "dialog_index": "2", "client_token": ")" + d.token + "\"}",
      R"({"type": "reconnect", "dialog_index": "1", "client_token": 5})",
      R"({"type": "reconnect", "dialog_index": "1", "client_token": ")" + edited + "\"}",
      // An agent token's digest for stamp "2026" and index "1" as dialog "20261".
      R"({"type": "reconnect", "dialog_index": "20261", "client_token": ")" +
          agent_digest.substr(agent_digest.find('|') + 1) + "\"}",
      // Compared, not formed: a token holding an unpaired surrogate just differs.
      R"({"type": "reconnect", "dialog_index": "1", "client_token": "\ud800"})",
  };
  for (const std::string& message : bad) {
    auto w = visitor();
    w->send_text(message);
    EXPECT_TRUE(w->wait_closed()) << message;
    EXPECT_EQ(w->close_code(), 1008);
    EXPECT_EQ(w->close_reason(), "token错误");
  }
  // The dialog still belongs to the first connection.
  EXPECT_TRUE(server.on_loop([&] { return state.dialog_customers.contains("1"); }));
}

TEST_F(ChatFlow, ResumingANeverAssignedDialogLeavesOnlyTheOfflineNotice) {
  auto v = visitor();
  const Dialog d = start(*v);
  next_text(*v);
  ASSERT_EQ(page("agent1").status, 200);
  auto a = agent();
  login(*a);
  auto w = visitor();
  w->send_text(R"({"type": "reconnect", "dialog_index": "1", "client_token": ")" + d.token + "\"}");
  expect_silence(*w);
  w->send_text(R"({"type": "chat", "keyword": null, "msg": "x"})");
  EXPECT_EQ(next_text(*w), offline);
  expect_silence(*a);  // no search ran
}

TEST_F(ChatFlow, StalledAndMalformed) {
  auto v = visitor();
  for (const char* junk :
       {"hello", "[1]", "7", "{}", R"({"type": "hello"})",
        R"({"type": "chat", "msg": "no keyword"})", R"({"type": "chat", "keyword": null})"}) {
    v->send_text(junk);
    expect_silence(*v);
  }
  v->send_binary(R"({"type": "first_connect"})");
  EXPECT_EQ(member(next_text(*v), "dialog_index"), "1");
  EXPECT_EQ(next_text(*v), offline);

  // A resume without its token leaves the connection ignoring everything after.
  v->send_text(R"({"type": "reconnect", "dialog_index": "1"})");
  v->send_text(R"({"type": "first_connect"})");
  expect_silence(*v);
  auto w = visitor();
  EXPECT_EQ(start(*w).index, "2");
  next_text(*w);
  // So does one whose index cannot become UTF-8: its token cannot be formed.
  auto u = visitor();
  u->send_text(R"({"type": "reconnect", "dialog_index": "1\ud800", "client_token": "x"})");
  u->send_text(R"({"type": "first_connect"})");
  expect_silence(*u);
  EXPECT_FALSE(u->wait_closed(std::chrono::milliseconds(200)));
}

TEST_F(ChatFlow, ChatVariantForwardThatCannotBecomeUtf8Stalls) {
  auto v = visitor();
  start(*v);
  EXPECT_EQ(next_text(*v), offline);
  ASSERT_EQ(page("agent1").status, 200);
  auto a = agent();
  login(*a);
  v->send_text(R"({"type": "chat", "keyword": null, "msg": "\udc00坏"})");
  EXPECT_EQ(next_text(*a), "__test__");
  EXPECT_EQ(next_text(*a), R"({"type": "creat_chat", "dialog_index": "1", "item_id": "a01"})");
  // Bound, but the forward fails: the agent gets nothing more, the visitor
  // nothing at all, and the connection ignores every later message.
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  expect_silence(*a);
  v->send_text(R"({"type": "chat", "keyword": null, "msg": "ok"})");
  expect_silence(*a);
  expect_silence(*v);
  EXPECT_TRUE(server.on_loop([&] { return state.dialog_support_indexes.contains("1"); }));
  EXPECT_EQ(read_log().find("坏"), std::string::npos);
}

TEST_F(ChatFlow, ChatBeforeAnyDialogWithALiveAgentGetsTheServerErrorNotice) {
  ASSERT_EQ(page("agent1").status, 200);
  auto a = agent();
  login(*a);
  auto v = visitor();
  v->send_text(R"({"type": "chat", "keyword": null, "msg": "hi"})");
  EXPECT_EQ(next_text(*v), "服务端异常, 请刷新页面!");
  EXPECT_TRUE(v->wait_closed());
  EXPECT_EQ(v->close_code(), 1008);
  EXPECT_EQ(v->close_reason(), "服务端异常");
  EXPECT_EQ(next_text(*a), "__test__");
  expect_silence(*a);
}

TEST_F(ChatFlow, BoundDialogWhoseLoginPointLeftGetsTheOfflineNoticeUntilItReturns) {
  ASSERT_EQ(page("agent1").status, 200);
  auto a = agent();
  const std::string token = login(*a);
  auto v = visitor();
  start(*v);
  next_text(*a);
  next_text(*a);
  a->close();
  for (int i = 0; i < 2; ++i) {
    v->send_text(R"({"type": "chat", "keyword": null, "msg": "hello?"})");
    EXPECT_EQ(next_text(*v), offline);
  }
  auto back = agent();
  back->send_text(R"({"type": "reconnect", "support_index": "1", "client_token": ")" + token +
                  "\"}");
  expect_silence(*back);
  v->send_text(R"({"type": "chat", "keyword": null, "msg": "hello?"})");
  EXPECT_EQ(next_text(*back),
            R"({"type": "chat", "dialog_index": "1", "msg": "hello?", "auto_answer": null})");
}

}  // namespace

namespace {

using namespace selvod::chat::test;

// An ended connection leaves nothing in the registry: neither its last dialog nor
// the earlier ones, whose entries would keep the connection's memory allocated.
TEST_F(ChatFlow, AnEndedVisitorConnectionLeavesNoEntryBehind) {
  const auto entries = [this] {
    return server.on_loop([&] { return state.dialog_customers.size(); });
  };
  auto v = visitor();
  constexpr int dialogs = 200;
  for (int i = 0; i < dialogs; ++i) {
    start(*v);
    ASSERT_EQ(next_text(*v), offline);
  }
  // While the connection lives, every one of its dialogs still reaches it.
  EXPECT_EQ(entries(), std::size_t{dialogs});
  std::weak_ptr<selvod::chat::Endpoint> watch =
      server.on_loop([&] { return state.dialog_customers.get("1"); });
  EXPECT_EQ(watch.lock(), server.on_loop([&] { return state.dialog_customers.get("200"); }));

  v->close();
  settle();
  EXPECT_EQ(entries(), 0u);
  EXPECT_TRUE(watch.expired());
  // A resumed dialog on a new connection comes and goes the same way.
  auto w = visitor();
  w->send_text(R"({"type": "reconnect", "dialog_index": "7", "client_token": ")" +
               visitor_token_of("7") + "\"}");
  expect_silence(*w);
  EXPECT_EQ(entries(), 1u);
  w->close();
  settle();
  EXPECT_EQ(entries(), 0u);
}

// Sends a frame larger than the socket buffers to the login point that `v` is
// bound to, whose client `a` does not read: that connection's queue stalls.
void stall(ChatServer& server, WebSocketClient& v, WebSocketClient& a) {
  v.send_text(R"({"type": "chat", "keyword": null, "msg": ")" + std::string(9 << 20, 'x') + "\"}");
  // The client's send ends before the server has read it all: wait until the relay
  // is under way, which the agent's unread bytes show.
  for (int i = 0; i < 300 && a.bytes_waiting() == 0; ++i) std::this_thread::sleep_for(50ms);
  ASSERT_GT(a.bytes_waiting(), 0u) << "the relay to the stalled login point never began";
  server.on_loop([&] {});
}

// Visitors keep reaching the live login point, or the offline notice, while
// another login point takes no frames: a probe not taken in 5 s counts as failed.
TEST_F(ChatFlow, AStalledLoginPointHoldsUpNoSearch) {
  ASSERT_EQ(page("agent1").status, 200);
  auto stalled = agent();
  login(*stalled);
  auto live = agent();
  login(*live);
  auto v0 = visitor();
  start(*v0);  // bound to login point 1
  next_text(*stalled);
  next_text(*stalled);
  stall(server, *v0, *stalled);

  // Four at once: the searches that probe 1 first give up on it and go on to 2.
  std::unique_ptr<WebSocketClient> visitors[4];
  for (auto& v : visitors) {
    v = visitor();
    v->send_text(R"({"type": "first_connect"})");
  }
  std::set<std::string> expected, assigned;
  for (auto& v : visitors) expected.insert(member(next_text(*v), "dialog_index"));
  while (assigned.size() < expected.size()) {
    const std::string frame = next_text(*live, 15s);
    ASSERT_NE(frame, "<none>") << "assigned so far: " << assigned.size();
    if (frame != "__test__") assigned.insert(member(frame, "dialog_index"));
  }
  EXPECT_EQ(assigned, expected);
  for (auto& v : visitors) expect_silence(*v);  // no offline notice

  // With the live login point gone, the stalled one alone gives the offline notice.
  live->close();
  auto alone = visitor();
  start(*alone);
  EXPECT_EQ(next_text(*alone, 15s), offline);

  // The stream of the stalled connection is whole: once it reads, the large frame
  // comes complete, and the probes that timed out while queued were never sent.
  const std::string large = next_text(*stalled, 30s);
  EXPECT_EQ(large.size(), (9u << 20) + 69) << large.substr(0, 80);
  v0->send_text(R"({"type": "chat", "keyword": null, "msg": "after"})");
  EXPECT_EQ(next_text(*stalled),
            R"({"type": "chat", "dialog_index": "1", "msg": "after", "auto_answer": null})");
}

// While a search waits on one login point, another index is taken over by a newer
// connection: the rotation must not put the snapshot's older connection back.
TEST_F(ChatFlow, RotationLeavesANewerRegistrationInPlace) {
  ASSERT_EQ(page("agent1").status, 200);
  auto a1 = agent();
  login(*a1);
  auto a2 = agent();
  const std::string token2 = login(*a2);
  auto v0 = visitor();
  start(*v0);  // bound to login point 1
  EXPECT_EQ(next_text(*a1), "__test__");
  next_text(*a1);
  ASSERT_EQ(server.support_order(), (std::vector<std::string>{"2", "1"}));
  auto v1 = visitor();
  start(*v1);  // bound to login point 2; the order is 1, 2 again
  EXPECT_EQ(next_text(*a2), "__test__");
  next_text(*a2);

  stall(server, *v0, *a1);
  settle();
  auto v2 = visitor();
  v2->send_text(R"({"type": "first_connect"})");
  EXPECT_EQ(member(next_text(*v2), "dialog_index"), "3");
  settle();
  ASSERT_FALSE(server.on_loop([&] { return state.dialog_support_indexes.contains("3"); }))
      << "the probe of login point 1 did not wait";
  // The search now waits on its probe of login point 1. Index 2 changes hands.
  auto a2b = agent();
  a2b->send_text(R"({"type": "reconnect", "support_index": "2", "client_token": ")" + token2 +
                 "\"}");
  expect_silence(*a2b);
  a1->drop();  // the probe of 1 fails; the search goes on with the snapshot's 2

  EXPECT_EQ(next_text(*a2), "__test__");
  EXPECT_EQ(next_text(*a2), R"({"type": "creat_chat", "dialog_index": "3", "item_id": "a01"})");
  EXPECT_EQ(server.support_order(), (std::vector<std::string>{"2"}));
  v2->send_text(R"({"type": "chat", "keyword": null, "msg": "hi"})");
  EXPECT_EQ(next_text(*a2b),
            R"({"type": "chat", "dialog_index": "3", "msg": "hi", "auto_answer": null})");
  expect_silence(*a2);
}

}  // namespace

namespace {

using namespace selvod::chat::test;
const std::string offline_text = "当前客服未在线, 请稍后再咨询!";

// Points the daily log at a folder that cannot exist, or back at the real one.
void break_log(ChatServer& server, selvod::storefront::Logger& log,
               const std::filesystem::path& logs_dir, const std::filesystem::path& root,
               bool broken) {
  server.on_loop([&] {
    if (broken) {
      std::ofstream(root / "blocker") << "a file where a folder should be";
      log.open(root / "blocker" / "logs");
    } else {
      log.open(logs_dir);
    }
  });
}

TEST_F(ChatFlow, RecordsThatCannotBeWritten) {
  ASSERT_EQ(page("agent1").status, 200);
  auto a = agent();
  break_log(server, store.log, store.store.logs_dir, store.root(), true);
  // The login is answered and holds although its record fails.
  login(*a);

  // A new dialog whose record fails: the agent has it, nothing is bound, and the
  // visitor's connection ignores everything after.
  auto v = visitor();
  start(*v);
  EXPECT_EQ(next_text(*a), "__test__");
  EXPECT_EQ(next_text(*a), R"({"type": "creat_chat", "dialog_index": "1", "item_id": "a01"})");
  settle();
  EXPECT_FALSE(server.on_loop([&] { return state.dialog_support_indexes.contains("1"); }));
  v->send_text(R"({"type": "chat", "keyword": null, "msg": "x"})");
  expect_silence(*v);
  expect_silence(*a);

  break_log(server, store.log, store.store.logs_dir, store.root(), false);
  auto w = visitor();
  start(*w);
  EXPECT_EQ(next_text(*a), "__test__");
  next_text(*a);
  settle();
  break_log(server, store.log, store.store.logs_dir, store.root(), true);
  // A relayed message whose record fails has reached the agent; the visitor is
  // told the agent is offline.
  w->send_text(R"({"type": "chat", "keyword": null, "msg": "y"})");
  EXPECT_EQ(next_text(*a),
            R"({"type": "chat", "dialog_index": "2", "msg": "y", "auto_answer": null})");
  EXPECT_EQ(next_text(*w), offline_text);
  // An agent's message whose record fails stays delivered, without a reply.
  a->send_text(R"({"type": "chat", "dialog_index": "2", "msg": "z"})");
  EXPECT_EQ(next_text(*w), "z");
  expect_silence(*a);
  break_log(server, store.log, store.store.logs_dir, store.root(), false);
}

}  // namespace
