#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "chat_fixture.hpp"

namespace {

using namespace selvod::chat::test;
using selvod::formats::Value;

TEST_F(ChatFlow, AgentPageShowsTheGreetingAndStoresTheProfile) {
  const struct {
    const char* name;
    std::string html;
    std::string shown;
  } templates[] = {
      {"once", "<p>您好！很高兴为您服务！</p>", "<p>欢迎</p>"},
      {"twice", "您好！很高兴为您服务！|您好！很高兴为您服务！", "欢迎|您好！很高兴为您服务！"},
      {"absent", "<p>hello</p>", "<p>hello</p>"},
  };
  for (const auto& t : templates) {
    store.store.support_html = t.html;
    const HttpResponse reply = page("agent1");
    EXPECT_EQ(reply.status, 200) << t.name;
    EXPECT_EQ(reply.body, t.shown) << t.name;
    EXPECT_EQ(reply.header("content-type"), "text/html; charset=utf-8") << t.name;
    EXPECT_EQ(reply.header("access-control-allow-origin"), "*") << t.name;
  }
  // Markup in the greeting goes in unescaped.
  store.store.support_html = "<p>您好！很高兴为您服务！</p>";
  write_profile("agent2", "\"开场白\" = \" <b>早</b> \"\n");
  EXPECT_EQ(page("agent2").body, "<p><b>早</b></p>");
  EXPECT_EQ(server.on_loop([&] { return *state.support_infos.at("agent1").find("客服密码"); }),
            Value("secret"));
}

TEST_F(ChatFlow, AgentPageFailureAnswers500AndKeepsTheEarlierProfile) {
  ASSERT_EQ(page("agent1").status, 200);
  write_profile("agent1", "\"客服密码\" = \n");
  const HttpResponse broken = page("agent1");
  EXPECT_EQ(broken.status, 500);
  EXPECT_EQ(broken.header("access-control-allow-origin"), "*");
  EXPECT_EQ(page("nobody").status, 500);

  auto a = agent();
  login(*a);  // the password read before still serves
  auto b = agent("nobody");
  b->send_text(R"({"type": "first_connect", "password": "secret"})");
  expect_silence(*b);
}

TEST_F(ChatFlow, PasswordLogin) {
  auto a = agent();
  // Before the page was served: no reply at all, and the connection stays usable.
  a->send_text(R"({"type": "first_connect", "password": "secret"})");
  expect_silence(*a);
  ASSERT_EQ(page("agent1").status, 200);

  for (const char* wrong : {R"("secret ")", R"(" secret")", R"("Secret")", R"("")", "123", "null",
                            R"("secret\ud800")", R"("\udc00")"}) {
    a->send_text(std::string(R"({"type": "first_connect", "password": )") + wrong + "}");
    EXPECT_EQ(next_text(*a), R"({"password_status": false})") << wrong;
  }
  a->send_text(R"({"type": "first_connect"})");  // no password: no reply
  expect_silence(*a);

  a->send_text(R"({"type": "first_connect", "password": "secret"})");
  const std::string reply = next_text(*a);
  std::smatch parts;
  ASSERT_TRUE(std::regex_match(
      reply, parts,
      std::regex(
          R"re(\{"password_status": true, "support_index": "1", "client_token": "((\d{8}_\d{6})\|([0-9a-f]{64}))"\})re")))
      << reply;
  const std::string stamp = parts[2];
  EXPECT_EQ(selvod::chat::check_agent_token(test_key, "agent1", "1", parts[1].str()), stamp);

  // Logging in again on the same connection gives the next index; both point here.
  a->send_text(R"({"type": "first_connect", "password": "secret"})");
  EXPECT_EQ(member(next_text(*a), "support_index"), "2");
  EXPECT_EQ(server.support_order(), (std::vector<std::string>{"1", "2"}));

  const std::string log = read_log();
  const std::string line = stamp + "|客服登录|agent1|" + stamp + "\r\n";
  EXPECT_NE(log.find(line), std::string::npos) << log;
  EXPECT_NE(log.find(line, log.find(line) + 1), std::string::npos) << "two logins, two records";
}

// Guessing is slowed: a refused password is answered a second later, and one
// agent id's checks run at most 20 a second, from however many connections.
TEST_F(ChatFlow, PasswordChecksArePaced) {
  using Clock = std::chrono::steady_clock;
  ASSERT_EQ(page("agent1").status, 200);
  auto a = agent();
  const auto refused_at = Clock::now();
  a->send_text(R"({"type": "first_connect", "password": "guess"})");
  // The next frame of the connection waits behind the pause.
  a->send_text(R"({"type": "first_connect", "password": "secret"})");
  EXPECT_EQ(next_text(*a), R"({"password_status": false})");
  EXPECT_GE(Clock::now() - refused_at, 1s);
  EXPECT_EQ(member(next_text(*a), "support_index"), "1");

  constexpr int connections = 8, per_connection = 5;
  std::unique_ptr<WebSocketClient> agents[connections];
  for (auto& c : agents) c = agent();
  const auto first_sent = Clock::now();
  for (int i = 0; i < per_connection; ++i)
    for (auto& c : agents) c->send_text(R"({"type": "first_connect", "password": "secret"})");
  for (auto& c : agents)
    for (int i = 0; i < per_connection; ++i)
      ASSERT_NE(next_text(*c).find("\"password_status\": true"), std::string::npos);
  // 40 checks: 39 spacings of 50 ms at the least.
  EXPECT_GE(Clock::now() - first_sent, 39 * 50ms);
}

// A connection that held several login points leaves none behind when it ends.
TEST_F(ChatFlow, AnEndedAgentConnectionLeavesNoEntryBehind) {
  ASSERT_EQ(page("agent1").status, 200);
  auto a = agent();
  login(*a);
  const std::string token = login(*a);
  auto b = agent();
  b->send_text(R"({"type": "reconnect", "support_index": "2", "client_token": ")" + token + "\"}");
  expect_silence(*b);
  const auto entries = [this] { return server.on_loop([&] { return state.supports.size(); }); };
  EXPECT_EQ(entries(), 2u);
  a->close();  // index 1 goes; index 2 now belongs to b and stays
  settle();
  EXPECT_EQ(server.support_order(), (std::vector<std::string>{"2"}));
  EXPECT_EQ(entries(), 1u);
  b->close();
  settle();
  EXPECT_EQ(entries(), 0u);
}

TEST_F(ChatFlow, AgentReconnectWithTheAgentToken) {
  ASSERT_EQ(page("agent1").status, 200);
  auto first = agent();
  const std::string token = login(*first);
  const std::string stamp = token.substr(0, token.find('|'));
  std::string upper = token;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  // Tokens that do not check: no reply and not logged in (its chat is dropped, its
  // index not taken over).
  auto other = agent();
  const std::string bad[] = {
      R"({"type": "reconnect", "support_index": "1", "client_token": ")" + upper + "\"}",
      R"({"type": "reconnect", "support_index": "1", "client_token": ")" + stamp + "\"}",
      R"({"type": "reconnect", "support_index": "2", "client_token": ")" + token + "\"}",
      R"({"type": "reconnect", "support_index": "1", "client_token": ")" + token + "0\"}",
      R"({"type": "reconnect", "support_index": 1, "client_token": ")" + token + "\"}",
      R"({"type": "reconnect", "support_index": "1"})",
      // The visitor token of dialog "12" as the agent token of stamp "1", index "2".
      R"({"type": "reconnect", "support_index": "2", "client_token": "1|)" +
          visitor_token_of("12") + "\"}",
      R"({"type": "reconnect", "support_index": "1", "client_token": "|)" + visitor_token_of("1") +
          "\"}",
      // No digest can be formed from an unpaired surrogate.
      R"({"type": "reconnect", "support_index": "1\ud800", "client_token": ")" + token + "\"}",
      R"({"type": "reconnect", "support_index": "1", "client_token": ")" + stamp + R"(\udfff|)" +
          token.substr(token.find('|') + 1) + "\"}",
  };
  for (const std::string& message : bad) {
    other->send_text(message);
    expect_silence(*other);
  }
  // The right token on another agent's route.
  auto elsewhere = agent("agent2");
  elsewhere->send_text(R"({"type": "reconnect", "support_index": "1", "client_token": ")" + token +
                       "\"}");
  expect_silence(*elsewhere);
  EXPECT_EQ(server.support_order(), (std::vector<std::string>{"1"}));
  EXPECT_TRUE(server.on_loop([&] { return state.supports.get("1") != nullptr; }));

  // While the first connection is still open, a valid token takes the entry over.
  auto v = visitor();
  const Dialog d = start(*v);
  EXPECT_EQ(next_text(*first), "__test__");
  EXPECT_EQ(next_text(*first), R"({"type": "creat_chat", "dialog_index": "1", "item_id": "a01"})");
  expect_silence(*elsewhere);

  other->send_text(R"({"type": "reconnect", "support_index": "1", "client_token": ")" + token +
                   "\"}");
  expect_silence(*other);
  first->close();
  v->send_text(R"({"type": "chat", "keyword": null, "msg": "还在吗"})");
  EXPECT_EQ(next_text(*other),
            R"({"type": "chat", "dialog_index": "1", "msg": "还在吗", "auto_answer": null})");
  EXPECT_EQ(server.support_order(), (std::vector<std::string>{"1"}));

  // The taken-back login point speaks for the dialog, under the token's stamp.
  other->send_text(R"({"type": "chat", "dialog_index": "1", "msg": "在的"})");
  EXPECT_EQ(next_text(*v), "在的");
  const std::string log = read_log();
  EXPECT_NE(log.find("|客服发言|agent1|" + stamp + "|" + start_time + "_1|在的\r\n"),
            std::string::npos)
      << log;
  // Taking a login back writes no login record.
  EXPECT_EQ(log.find("|客服登录|", log.find("|客服登录|") + 1), std::string::npos);
}

TEST_F(ChatFlow, AgentChatIsDroppedUnlessTheDialogIsBoundHere) {
  ASSERT_EQ(page("agent1").status, 200);
  auto a1 = agent();
  auto a2 = agent();
  login(*a1);
  login(*a2);
  auto v = visitor();
  start(*v);  // goes to login point 1
  EXPECT_EQ(next_text(*a1), "__test__");
  next_text(*a1);

  auto stranger = agent();
  stranger->send_text(R"({"type": "chat", "dialog_index": "1", "msg": "not logged in"})");
  a2->send_text(R"({"type": "chat", "dialog_index": "1", "msg": "not my dialog"})");
  a1->send_text(R"({"type": "chat", "dialog_index": "9", "msg": "no such dialog"})");
  a1->send_text(R"({"type": "chat", "dialog_index": "1"})");
  a1->send_text(R"({"type": "chat", "dialog_index": "1", "msg": [1]})");
  // A text or an object that cannot become UTF-8 is neither sent nor recorded.
  a1->send_text(R"({"type": "chat", "dialog_index": "1", "msg": "lone \ud800"})");
  a1->send_text(R"({"type": "chat", "dialog_index": "1", "msg": {"lone": "\udc00"}})");
  a1->send_text(R"({"type": "chat", "dialog_index": "1\ud800", "msg": "not lone"})");
  expect_silence(*v);
  // Still working afterwards, and an object goes as its JSON text.
  a1->send_text(R"({"type": "chat", "dialog_index": "1", "msg": {"a": 1}})");
  EXPECT_EQ(next_text(*v), R"({"a": 1})");

  v->close();
  a1->send_text(R"({"type": "chat", "dialog_index": "1", "msg": "gone"})");
  a1->send_text(R"({"type": "chat", "dialog_index": "1", "msg": "gone"})");
  const std::string log = read_log();
  EXPECT_EQ(log.find("gone"), std::string::npos);
  EXPECT_EQ(log.find("not "), std::string::npos);
  EXPECT_EQ(log.find("lone"), std::string::npos);
}

TEST_F(ChatFlow, MalformedAgentFramesAreIgnored) {
  ASSERT_EQ(page("agent1").status, 200);
  auto a = agent();
  // Covers text that is not JSON, JSON that is not an object, and objects whose type is missing,
  // unknown or not a string. None of them may close the connection.
  for (const char* junk : {"hello", "[1, 2]", "42", "{}", R"({"type": "hello"})",
                           R"({"type": 1, "password": "secret"})"}) {
    a->send_text(junk);
    expect_silence(*a);
  }
  // A binary frame is handled like a text one, and index "1" shows that the earlier frame with a
  // numeric type did not log in.
  a->send_binary(R"({"type": "first_connect", "password": "secret"})");
  EXPECT_EQ(member(next_text(*a), "support_index"), "1");
}

}  // namespace

namespace {

using namespace selvod::chat::test;
using selvod::platform::WallClock;

TEST_F(ChatFlow, LoginRecordGoesToTheDayTheConnectionOpened) {
  ASSERT_EQ(page("agent1").status, 200);
  server.on_loop([&] {
    selvod::platform::set_clock_for_testing([] { return WallClock{2026, 12, 20, 23, 59, 58}; });
  });
  auto a = agent();
  a->send_text("not yet");  // its handling ends after open has stamped the connection
  expect_silence(*a);
  server.on_loop([&] {
    selvod::platform::set_clock_for_testing([] { return WallClock{2026, 12, 21, 0, 0, 3}; });
  });
  const std::string token = login(*a);
  EXPECT_EQ(token.substr(0, 16), "20261220_235958|");
  auto v = visitor();
  start(*v);
  EXPECT_EQ(next_text(*a), "__test__");
  next_text(*a);
  settle();
  server.on_loop([&] { selvod::platform::set_clock_for_testing({}); });

  const std::string before = log_file("20261220");
  const std::string after = log_file("20261221");
  EXPECT_NE(before.find("\r\n20261220_235958|客服登录|agent1|20261220_235958\r\n"),
            std::string::npos)
      << before;
  EXPECT_EQ(before.find("新的对话|agent1"), std::string::npos) << before;
  EXPECT_NE(after.find("\r\n20261221_000003|新的对话|agent1|20261220_235958|" +
                       std::string(start_time) + "_1|a01\r\n"),
            std::string::npos)
      << after;
}

}  // namespace
