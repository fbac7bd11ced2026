// Many visitors and agents chatting for a while, connections dropping and coming
// back with their tokens: every frame is a message of the protocol, and every
// message that reached its peer is in the daily log once, in order per dialog.
#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <chrono>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../support/http_client.hpp"
#include "formats/json.hpp"
#include "shop_server.hpp"

namespace selvod::load {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using asio::ip::tcp;
using Socket = websocket::stream<beast::tcp_stream>;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kVisitors = 1000;
constexpr int kAgents = 20;
constexpr auto kRun = 30s;
// Compared with whole frames as plain text, so it must match what the server sends byte for byte.
constexpr const char* kOffline = "当前客服未在线, 请稍后再咨询!";
constexpr const char* kServerError = "服务端异常, 请刷新页面!";

// Results shared by all the client coroutines. They run on the one thread that calls
// clients.run(), so nothing here is locked. The sets hold what a peer really read, which is what
// the log is later held against; a message that was sent but not read is not counted as lost.
struct Tally {
  std::set<std::string> reached_agents;    // visitor messages an agent read
  std::set<std::string> reached_visitors;  // agent messages a visitor read
  std::vector<std::string> bad_frames;
  long sent = 0, offline = 0, drops = 0, open = 0, most_open = 0, dialogs = 0;
  // The seed is fixed, but the coroutines draw from it in whatever order they wake, so two runs
  // need not behave the same.
  std::mt19937 random{20261221};

  bool chance(double p) { return std::uniform_real_distribution<>(0, 1)(random) < p; }
  std::chrono::milliseconds between(int low, int high) {
    return std::chrono::milliseconds(std::uniform_int_distribution<>(low, high)(random));
  }
  // Keeps the first 20 frames only, so a broken run does not flood the output.
  void bad(std::string what) {
    if (bad_frames.size() < 20) bad_frames.push_back(std::move(what));
  }
  // Each path that ends a connection's round must take one off open again, or most_open would
  // count connections that are gone.
  void opened() { most_open = std::max(most_open, ++open); }
};

// Gives an empty string when the message is not a table, the key is absent or its value is not a
// string, so callers need to test for empty only.
std::string field(const formats::Value& message, std::string_view key) {
  const auto* table = message.get_if<formats::Table>();
  const formats::Value* value = table ? table->find(key) : nullptr;
  return value && value->is<std::string>() ? *value->get_if<std::string>() : std::string();
}

// Opens a WebSocket to the local shop. Failures throw, which ends the calling coroutine and
// reaches the test through report.
asio::awaitable<std::unique_ptr<Socket>> connect(std::uint16_t port, std::string target) {
  auto ws = std::make_unique<Socket>(co_await asio::this_coro::executor);
  co_await beast::get_lowest_layer(*ws).async_connect(
      tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), asio::use_awaitable);
  // An idle connection may wait long for a frame; the limits come from close_at instead of the
  // stream's own timeout.
  beast::get_lowest_layer(*ws).expires_never();
  co_await ws->async_handshake("127.0.0.1:" + std::to_string(port), target, asio::use_awaitable);
  ws->text(true);
  co_return ws;
}

// The text is held by reference, so the call must be awaited within the same expression when a
// temporary is passed. A failed write throws.
asio::awaitable<void> send(Socket& ws, const std::string& text) {
  co_await ws.async_write(asio::buffer(text), asio::use_awaitable);
}

// The next frame's text; empty with `ended` set when the connection ended.
asio::awaitable<std::string> receive(Socket& ws, bool& ended) {
  beast::flat_buffer buffer;
  boost::system::error_code ec;
  // The error is stored rather than thrown: a dropped connection is an expected event here,
  // whichever side or timer caused it.
  co_await ws.async_read(buffer, asio::redirect_error(asio::use_awaitable, ec));
  ended = bool(ec);
  co_return ec ? std::string() : beast::buffers_to_string(buffer.data());
}

// Ends a connection now, abruptly or with a close frame, at random.
asio::awaitable<void> leave(Tally& tally, Socket& ws) {
  ++tally.drops;
  if (tally.chance(0.5)) {
    boost::system::error_code ignored;
    // Closes the TCP socket with no WebSocket close frame, so the server has to notice the loss by
    // itself.
    beast::get_lowest_layer(ws).socket().close(ignored);
  } else {
    boost::system::error_code ignored;
    // The result is ignored, as the socket may already be closed by the timer when an agent gets
    // here.
    co_await ws.async_close(websocket::close_code::going_away,
                            asio::redirect_error(asio::use_awaitable, ignored));
  }
}

// Closes the socket when the timer runs out, so that a pending read ends.
void close_at(asio::steady_timer& timer, Clock::time_point when, Socket& ws) {
  // Setting a new time cancels an earlier wait, whose handler then gets an error and leaves the
  // socket alone. The handler holds the socket by reference, so callers cancel the timer before
  // they let the socket go.
  timer.expires_at(when);
  timer.async_wait([&ws](boost::system::error_code ec) {
    if (!ec) beast::get_lowest_layer(ws).socket().close(ec);
  });
}

// One support agent: logs in with the password once, then comes back with the index and token it
// was given. While connected it answers every valid visitor message, turning v12.3 into a12.3,
// until its timer closes the socket.
asio::awaitable<void> agent(Tally& tally, std::uint16_t port, int n, Clock::time_point end) {
  char id[16];
  // Must give the same names as the folders the test creates, such as load07 for n = 7.
  std::snprintf(id, sizeof id, "load%02d", n);
  const std::string target = std::string("/support/") + id + "/qa";
  std::string index, token;
  asio::steady_timer timer(co_await asio::this_coro::executor);
  while (Clock::now() < end) {
    auto ws = co_await connect(port, target);
    tally.opened();
    bool ended = false;
    if (index.empty()) {
      co_await send(*ws, R"({"type": "first_connect", "password": "pw"})");
      const std::string reply = co_await receive(*ws, ended);
      // The connection ended before a reply came. index is still empty, so the next round logs in
      // with the password again.
      if (ended) {
        --tally.open;
        continue;
      }
      const formats::Value value = formats::read_json(reply);
      index = field(value, "support_index");
      token = field(value, "client_token");
      // This is a search in the raw text, so it depends on the single space after the colon.
      if (index.empty() || reply.find("\"password_status\": true") == std::string::npos)
        tally.bad("agent login: " + reply);
    } else {
      co_await send(*ws, R"({"type": "reconnect", "support_index": ")" + index +
                             R"(", "client_token": ")" + token + "\"}");
    }
    // Each login point stays for a few seconds, then drops and comes back.
    const auto stay = std::min(end, Clock::now() + tally.between(2000, 8000));
    close_at(timer, stay, *ws);
    while (!ended) {
      const std::string text = co_await receive(*ws, ended);
      if (ended) break;
      // Not JSON, so it has to be passed over before the parser sees it.
      if (text == "__test__") continue;
      formats::Value message;
      try {
        message = formats::read_json(text);
      } catch (const formats::JsonError&) {
        tally.bad("agent got: " + text);
        continue;
      }
      const std::string type = field(message, "type");
      const std::string dialog = field(message, "dialog_index");
      // The notice of a new dialog is a valid frame but needs no answer.
      if (type == "creat_chat" && !dialog.empty() && field(message, "item_id") == "a01") continue;
      const std::string msg = field(message, "msg");
      const auto* members = message.get_if<formats::Table>();
      const formats::Value* answer = members ? members->find("auto_answer") : nullptr;
      // The message must begin with the dialog it was delivered under, which shows a message
      // routed to the wrong dialog. auto_answer has to be present and null: an absent key counts
      // as bad too.
      if (type != "chat" || dialog.empty() || msg.rfind("v" + dialog + ".", 0) != 0 || !answer ||
          !answer->is<formats::Null>()) {
        tally.bad("agent got: " + text);
        continue;
      }
      // Recorded before the answer is written, since the message was read even if the connection
      // fails in the next step.
      tally.reached_agents.insert(msg);
      boost::system::error_code ec;
      co_await ws->async_write(asio::buffer(R"({"type": "chat", "dialog_index": ")" + dialog +
                                            R"(", "msg": "a)" + msg.substr(1) + "\"}"),
                               asio::redirect_error(asio::use_awaitable, ec));
      // A failed answer is no error of the test; the agent just connects again.
      if (ec) break;
    }
    timer.cancel();
    --tally.open;
    // Once the time is up the socket is simply released, and this does not count as a drop.
    if (Clock::now() < end) co_await leave(tally, *ws);
  }
}

// One visitor: opens a dialog, sends numbered messages one at a time and waits for each to be
// answered. After a drop it returns to the same dialog with its token and goes on counting.
asio::awaitable<void> visitor(Tally& tally, std::uint16_t port, Clock::time_point end) {
  std::string dialog, token;
  long seq = 0;
  asio::steady_timer timer(co_await asio::this_coro::executor);
  while (Clock::now() < end) {
    auto ws = co_await connect(port, "/item/a01/chat");
    tally.opened();
    bool ended = false;
    if (dialog.empty()) {
      co_await send(*ws, R"({"type": "first_connect"})");
      const std::string text = co_await receive(*ws, ended);
      if (ended) {
        --tally.open;
        continue;
      }
      const formats::Value reply = formats::read_json(text);
      dialog = field(reply, "dialog_index");
      token = field(reply, "client_token");
      // Numbers start again with each dialog; the log check keeps them apart by dialog.
      seq = 0;
      ++tally.dialogs;
      if (dialog.empty() || token.size() != 64) tally.bad("dialog reply without index or token");
    } else {
      co_await send(*ws, R"({"type": "reconnect", "dialog_index": ")" + dialog +
                             R"(", "client_token": ")" + token + "\"}");
    }
    // Send, wait for the agent's answer (or the notice), pause, and now and then leave.
    while (!ended && Clock::now() < end) {
      // For dialog 12 the messages run v12.1, v12.2 and so on, so each text is unique and carries
      // its own order.
      const std::string msg = "v" + dialog + "." + std::to_string(++seq);
      co_await send(*ws, R"({"type": "chat", "keyword": null, "msg": ")" + msg + "\"}");
      ++tally.sent;
      // Waits at most 10 seconds for an answer, and no more than 2 seconds past the end of the
      // run. When the time is up the closed socket ends the read, and the visitor reconnects if
      // the run is still on.
      close_at(timer, std::min(Clock::now() + 10s, end + 2s), *ws);
      for (;;) {
        const std::string text = co_await receive(*ws, ended);
        if (ended) break;
        if (text == kOffline) {
          ++tally.offline;
          break;
        }
        if (text == kServerError) {  // the close follows; the page starts over
          dialog.clear();
          // Reading goes on until the close arrives. With dialog empty, the next round sends
          // first_connect instead of reconnect.
          continue;
        }
        const auto dot = text.find('.');
        // The order matters: the number is parsed only once the prefix and the dot are known to be
        // there. An answer numbered higher than the last message sent cannot be real.
        if (text.rfind("a" + dialog + ".", 0) != 0 || dot == std::string::npos ||
            std::stol(text.substr(dot + 1)) > seq) {
          tally.bad("visitor " + dialog + " got: " + text);
          continue;
        }
        tally.reached_visitors.insert(text);
        // An answer to an earlier message may come late, for example after a reconnect. It is
        // valid and recorded, but the wait goes on until the current one is answered.
        if (text == "a" + msg.substr(1)) break;
      }
      timer.cancel();
      if (ended) break;
      timer.expires_after(tally.between(50, 400));
      co_await timer.async_wait(asio::use_awaitable);
      // Leaves after about 3 in 100 exchanges; the outer loop then connects again.
      if (tally.chance(0.03)) {
        co_await leave(tally, *ws);
        break;
      }
    }
    --tally.open;
  }
}

struct Record {
  std::string kind, visitor, msg;
};

// The chat's message records, in file order; a message holds no "|" or line end here.
std::vector<Record> message_records(const std::string& log) {
  std::vector<Record> records;
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    // Lines may end in CRLF, and std::getline removes the line feed only.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> fields;
    std::size_t from = 0;
    // Cuts at each bar and keeps empty fields, so positions stay fixed. What follows the last bar
    // is added after the loop.
    for (std::size_t bar; (bar = line.find('|', from)) != std::string::npos; from = bar + 1)
      fields.push_back(line.substr(from, bar - from));
    fields.push_back(line.substr(from));
    // Other kinds of record in the log are passed over by their field count or kind.
    if (fields.size() == 6 && (fields[1] == "访客发言" || fields[1] == "客服发言"))
      records.push_back({fields[1], fields[4], fields[5]});
  }
  return records;
}

TEST(ChatLoad, DroppingPeersLoseNoRecordAndSeeOnlyProtocolFrames) {
  // Both ends of every connection live in this process, so 1020 connections take 2040 descriptors,
  // beyond a common soft limit of 1024.
  raise_descriptor_limit(8192);
  ShopServer shop;
  for (int n = 1; n <= kAgents; ++n) {
    char id[16];
    std::snprintf(id, sizeof id, "load%02d", n);
    const auto folder = shop.support_dir() / id;
    std::filesystem::create_directories(folder);
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // request below.
    std::ofstream(folder / "info.toml.txt") << "\"客服密码\" = \"pw\"\n";
    ASSERT_EQ(test::http_get(shop.port(), std::string("/support/") + id).status, 200);
  }
  // The automatic answers are known once the item's information has been asked for.
  ASSERT_EQ(test::http_get(shop.port(), "/item/a01/info.json").status, 200);

  // Declared before clients, so it outlives the coroutines that refer to it.
  Tally tally;
  asio::io_context clients;
  const auto start = Clock::now();
  const auto end = start + kRun;
  std::vector<std::string> failures;
  // Runs when a coroutine ends; the pointer is null after a normal end. Exceptions are collected
  // here because they would otherwise be lost to the test.
  auto report = [&failures](std::exception_ptr e) {
    if (!e) return;
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& x) {
      if (failures.size() < 20) failures.push_back(x.what());
    }
  };
  for (int n = 1; n <= kAgents; ++n)
    asio::co_spawn(clients, agent(tally, shop.port(), n, end), report);
  // Visitors arrive over the first seconds, as the listening backlog is 128.
  for (int v = 0; v < kVisitors; ++v) {
    asio::co_spawn(
        clients,
        [&, v]() -> asio::awaitable<void> {
          // Visitor 0 starts after 500 ms and visitor 999 after 4496 ms, about 250 a second, which
          // gives the agents time to log in first.
          asio::steady_timer wait(co_await asio::this_coro::executor,
                                  std::chrono::milliseconds(500 + 4 * v));
          co_await wait.async_wait(asio::use_awaitable);
          co_await visitor(tally, shop.port(), end);
        },
        report);
  }
  // Returns when the last agent and visitor have finished, so the tally no longer changes and the
  // log can be read.
  clients.run();

  EXPECT_EQ(failures, std::vector<std::string>{});
  EXPECT_EQ(tally.bad_frames, std::vector<std::string>{});
  EXPECT_GE(tally.most_open, kVisitors);
  EXPECT_GT(tally.drops, 100);

  const std::string prefix = shop.process().store.server_start_time + "_";
  std::map<std::string, int> seen;
  std::map<std::string, long> last_of;  // kind and dialog to its last sequence number
  long out_of_order = 0;
  for (const Record& r : message_records(shop.log_text())) {
    ++seen[r.msg];
    const auto dot = r.msg.find('.');
    ASSERT_NE(dot, std::string::npos) << r.msg;
    // For v12.3 the dot is at 3, so this takes the two characters after the letter: 12.
    const std::string dialog = r.msg.substr(1, dot - 1);
    EXPECT_EQ(r.visitor, prefix + dialog) << r.msg;
    const long seq = std::stol(r.msg.substr(dot + 1));
    // A new entry starts at 0 and numbers start at 1. Gaps are allowed, but an equal or lower
    // number counts as out of order. Visitor and agent records are tracked apart, as an answer
    // repeats its question's number.
    long& last = last_of[r.kind + dialog];
    if (seq <= last) ++out_of_order;
    last = seq;
  }
  long lost = 0, twice = 0;
  // Checks one direction only: what a peer read must be in the log. A record of a message nobody
  // read is no failure.
  for (const auto& msg : tally.reached_agents) lost += seen.count(msg) == 0;
  for (const auto& msg : tally.reached_visitors) lost += seen.count(msg) == 0;
  // A message and its answer differ in their first letter, so a count above one means the same
  // record was written twice.
  for (const auto& [msg, count] : seen) twice += count > 1;
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(twice, 0);
  EXPECT_EQ(out_of_order, 0);
  std::printf(
      "chat load: %ld connections held at once, %ld dialogs, %ld visitor messages sent, %zu "
      "reached agents, %zu agent messages reached visitors, %ld offline notices, %ld drops, %zu "
      "records, %ld lost\n",
      tally.most_open, tally.dialogs, tally.sent, tally.reached_agents.size(),
      tally.reached_visitors.size(), tally.offline, tally.drops, seen.size(), lost);
}

}  // namespace
}  // namespace selvod::load
