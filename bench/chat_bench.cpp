// Chat benchmark: `serve PORT` runs the chat endpoints on a temporary store
// (`serve-raw PORT`: the WebSocket layer forwarding frames unchanged);
// `relay PORT SECONDS [LABEL] [THREADS]` drives 100 dialogs over 10 login points against any server
// that speaks the chat protocol; `idle PORT COUNT PID` opens idle visitor
// connections and reports the server's resident memory per connection;
// `stalled PORT PID MIB KIND` sends one large message to an agent that has
// stopped reading and reports what the server holds while it waits.
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "chat/chat_routes.hpp"
#include "chat/support_page.hpp"
#include "storefront/store.hpp"
#include "web/server.hpp"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using asio::ip::tcp;
using Socket = websocket::stream<beast::tcp_stream>;
using Clock = std::chrono::steady_clock;

namespace {

// The floor under the chat's own work: the WebSocket layer alone, forwarding each
// visitor frame unchanged to the agent of its dialog.
struct RawAgent : selvod::web::WebSocketHandler {
  asio::awaitable<void> on_message(selvod::web::WebSocketMessage) override;
};
// Weak pointers, so the list does not keep a handler alive after its connection has gone; expired
// entries are swept out when a visitor is assigned.
std::vector<std::weak_ptr<RawAgent>> raw_agents;
std::size_t raw_next = 0;

// The message itself is not looked at: whatever an agent sends first enters it in the list, and
// the reply carries the "true" that relay_run looks for.
asio::awaitable<void> RawAgent::on_message(selvod::web::WebSocketMessage) {
  raw_agents.push_back(std::static_pointer_cast<RawAgent>(shared_from_this()));
  co_await write_message(R"({"password_status": true})");
}

struct RawVisitor : selvod::web::WebSocketHandler {
  std::weak_ptr<RawAgent> agent;
  asio::awaitable<void> on_message(selvod::web::WebSocketMessage message) override {
    // A weak pointer never set also counts as expired, so a visitor's first frame lands here. That
    // frame is answered with a dialog reply and not forwarded.
    if (agent.expired()) {
      std::erase_if(raw_agents, [](const auto& a) { return a.expired(); });
      // Agents are taken in turn: with 10 of them, visitors 0, 10 and 20 all get the first. At
      // least one agent must have logged in before a visitor speaks, as the list's size is the
      // divisor.
      agent = raw_agents.at(raw_next++ % raw_agents.size());
      co_await write_message(R"({"dialog_index": "1", "client_token": ""})");
      co_await agent.lock()->write_message(R"({"type": "creat_chat"})");
      co_return;
    }
    // The locked pointer keeps the agent's handler alive until the write has finished; with the
    // agent gone the frame is dropped.
    if (auto live = agent.lock()) co_await live->write_message(std::move(message.data));
  }
};

int serve(std::uint16_t port, bool raw) {
  selvod::storefront::Store s;
  const auto root =
      std::filesystem::temp_directory_path() / ("selvod-chat-bench-" + std::to_string(port));
  selvod::storefront::set_store_paths(s, root);
  std::filesystem::create_directories(s.support_dir / "bench");
  std::filesystem::create_directories(s.logs_dir);
  // The directory name and the password must match what the client modes use: the path
  // /support/bench/qa and "pw".
  std::ofstream(s.support_dir / "bench" / "info.toml.txt") << "\"客服密码\" = \"pw\"\n";
  s.token = "benchbenchbenchbenchbenchbench01";
  s.server_start_time = "20260101_000000";
  s.support_html = "<p>您好！很高兴为您服务！</p>";
  selvod::storefront::ItemCatalogue catalogue(s.items_dir);
  selvod::storefront::Logger log(s.logs_dir);
  const auto state = std::make_shared<selvod::chat::SharedState>(s, catalogue, log);
  selvod::chat::get_support_info(*state, "bench");

  asio::io_context io;
  auto chat = selvod::chat::chat_routes(state);
  std::vector<selvod::web::Route> routes{std::move(chat.item_chat), std::move(chat.support_qa)};
  // The forwarding handlers answer on the same two paths, so the same client run measures either
  // server.
  if (raw)
    routes = {selvod::web::websocket_route<RawVisitor>(R"(/item/(\w+)/chat)"),
              selvod::web::websocket_route<RawAgent>(R"(/support/(\w+)/qa)")};
  auto app = std::make_shared<selvod::web::RouteTable>(std::move(routes));
  selvod::web::HttpServer server(io.get_executor(), app);
  server.listen(port, "127.0.0.1");
  // Printed after listen, and flushed by endl because io.run() then blocks: a script waiting for
  // this line can connect as soon as it appears.
  std::cout << "ready " << server.port() << std::endl;
  io.run();
  return 0;
}

// The socket is bound to `ex`, which may belong to another thread's loop than the calling
// coroutine. It is held by pointer so that its address stays the same when ownership moves into a
// vector while coroutines refer to it.
asio::awaitable<std::unique_ptr<Socket>> connect(std::uint16_t port, std::string target,
                                                 asio::any_io_executor ex) {
  auto ws = std::make_unique<Socket>(ex);
  co_await beast::get_lowest_layer(*ws).async_connect(
      tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), asio::use_awaitable);
  // Connections here may sit silent for the whole run, so the TCP layer must not time them out.
  beast::get_lowest_layer(*ws).expires_never();
  // Like a browser: no frame waits for the previous one's acknowledgement.
  beast::get_lowest_layer(*ws).socket().set_option(tcp::no_delay(true));
  co_await ws->async_handshake("127.0.0.1:" + std::to_string(port), target, asio::use_awaitable);
  co_return ws;
}

// For the modes with a single loop: the socket shares the calling coroutine's executor.
asio::awaitable<std::unique_ptr<Socket>> connect(std::uint16_t port, std::string target) {
  co_return co_await connect(port, std::move(target), co_await asio::this_coro::executor);
}

// Reads one whole message. A fresh buffer for each call loses nothing, since Beast keeps bytes
// received beyond the message inside the stream.
asio::awaitable<std::string> read_text(Socket& ws) {
  beast::flat_buffer buffer;
  co_await ws.async_read(buffer, asio::use_awaitable);
  co_return beast::buffers_to_string(buffer.data());
}

// The client runs on several threads, each with its own io_context, so that it
// is never what limits the server. A visitor's state is touched only on its
// own thread: agents post the receipt there.
struct Visitor {
  std::unique_ptr<Socket> ws;
  // Frames sent but not yet seen by the agent. visitor_writer raises it and the task posted by
  // agent_reader lowers it, both on the socket's thread, so it needs no lock.
  int outstanding = 0;
  // Serves as a wake-up call: a receipt cancels the wait, and the expiry is only a fallback.
  std::unique_ptr<asio::steady_timer> signal;
};

struct ThreadStats {
  std::vector<double> latencies_us;
  std::size_t received = 0;
};

struct Relay {
  std::vector<Visitor> visitors;
  std::vector<ThreadStats> stats;  // one per client thread, written by its agents
  // Set by relay_run on the first thread and read by agents on all of them, hence atomic.
  std::atomic<bool> measuring{false};
  // Written before the writers are spawned and only read afterwards, so a plain value is enough.
  Clock::time_point deadline;
  std::atomic<int> assigned{0};
};

// With a window of 4, the 100 dialogs have at most 400 frames under way. The load is therefore
// closed: a slower server is sent less, and the message rate shows its capacity.
constexpr int agents_count = 10, dialogs_count = 100, window = 4;

// Runs until a read fails; the exception, from a closed connection or a field that is not a
// number, ends this reader quietly.
asio::awaitable<void> agent_reader(Relay& relay, Socket& ws, ThreadStats& stats) {
  try {
    beast::flat_buffer buffer;
    for (;;) {
      buffer.clear();
      co_await ws.async_read(buffer, asio::use_awaitable);
      // A view into the buffer, valid only until the clear at the top of the next round; what is
      // needed later is copied out.
      const std::string_view text(static_cast<const char*>(buffer.cdata().data()),
                                  buffer.cdata().size());
      if (text == "__test__") continue;
      // The client's own cost stays small: the fields are found, not parsed.
      if (text.find("\"creat_chat\"") != std::string::npos) {
        // Counts dialogs announced to agents; relay_run starts the load only when all have been.
        ++relay.assigned;
        continue;
      }
      // msg: "<visitor>:<sent ns>"
      auto at = text.find("\"msg\":");
      if (at == std::string::npos) continue;
      at = text.find('"', at + 6) + 1;  // with or without a blank after the colon
      const std::string msg(text.substr(at, text.find('"', at) - at));
      const auto colon = msg.find(':');
      // The number before the colon is the visitor's index and the rest a tick count of Clock:
      // "7:81200" means visitor 7, sent at tick 81200. Sender and receiver share one process and
      // one steady clock, so the difference from now is the latency.
      const int v = std::stoi(msg.substr(0, colon));
      const auto sent = Clock::time_point(Clock::duration(std::stoll(msg.substr(colon + 1))));
      // Relaxed order is enough: the flag only decides whether a sample counts, and the samples
      // are read after the threads are joined.
      if (relay.measuring.load(std::memory_order_relaxed)) {
        ++stats.received;
        stats.latencies_us.push_back(
            std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
      }
      // The reference stays valid inside the posted task because the vector is sized once, before
      // any reader starts.
      auto& visitor = relay.visitors[v];
      // If the writer is not waiting, the cancel does nothing and the lowered count alone lets it
      // go on.
      asio::post(visitor.ws->get_executor(), [&visitor] {
        --visitor.outstanding;
        visitor.signal->cancel_one();
      });
    }
  } catch (const std::exception&) {
  }
}

asio::awaitable<void> visitor_writer(Relay& relay, int v) {
  auto& visitor = relay.visitors[v];
  std::string frame;
  while (Clock::now() < relay.deadline) {
    // Checked again after every wake, since the wait ends both on a cancel and after 5 seconds. A
    // cancel arrives as an error code, caught in `ignored` so that it does not throw.
    while (visitor.outstanding >= window) {
      visitor.signal->expires_after(std::chrono::seconds(5));
      boost::system::error_code ignored;
      co_await visitor.signal->async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    }
    // Counted before the write: the receipt can come back while the write is still suspended, and
    // would otherwise take the count below zero.
    ++visitor.outstanding;
    // The time stamp is taken just before the write, so the latency includes the client's own
    // sending. `frame` lives outside the loop and is left alone until the write completes, as the
    // buffer only points at it.
    frame = R"({"type": "chat", "keyword": null, "msg": ")" + std::to_string(v) + ":" +
            std::to_string(Clock::now().time_since_epoch().count()) + "\"}";
    co_await visitor.ws->async_write(asio::buffer(frame), asio::use_awaitable);
  }
}

asio::awaitable<void> relay_run(std::uint16_t port, int seconds, Relay& relay,
                                std::vector<std::unique_ptr<Socket>>& agents,
                                std::vector<std::unique_ptr<asio::io_context>>& ios) {
  // Sized once here; readers and writers keep references to the elements, which a later resize
  // would break.
  relay.visitors.resize(dialogs_count);
  // Spreads sockets over the loops in turn: with 4 threads, agents 0, 4 and 8 run on the first.
  const auto on = [&](int i) { return asio::any_io_executor(ios[i % ios.size()]->get_executor()); };
  // All agents log in before the first visitor connects, so that dialogs have someone to go to.
  for (int i = 0; i < agents_count; ++i) {
    auto ws = co_await connect(port, "/support/bench/qa", on(i));
    ws->text(true);
    co_await ws->async_write(
        asio::buffer(std::string(R"({"type": "first_connect", "password": "pw"})")),
        asio::use_awaitable);
    const std::string reply = co_await read_text(*ws);
    if (reply.find("true") == std::string::npos)
      throw std::runtime_error("login refused: " + reply);
    agents.push_back(std::move(ws));
  }
  // The same i % ios.size() that placed the socket picks its statistics, so each entry is written
  // by one thread only, even when several agents share it.
  for (std::size_t i = 0; i < agents.size(); ++i)
    asio::co_spawn(agents[i]->get_executor(),
                   agent_reader(relay, *agents[i], relay.stats[i % ios.size()]), asio::detached);
  for (int i = 0; i < dialogs_count; ++i) {
    Visitor& v = relay.visitors[i];
    v.ws = co_await connect(port, "/item/a01/chat", on(i));
    v.ws->text(true);
    v.signal = std::make_unique<asio::steady_timer>(v.ws->get_executor());
    co_await v.ws->async_write(asio::buffer(std::string(R"({"type": "first_connect"})")),
                               asio::use_awaitable);
    co_await read_text(*v.ws);  // the dialog reply
  }
  asio::steady_timer wait(co_await asio::this_coro::executor);
  // A visitor's dialog reply does not show that its agent has been told. Waiting for all
  // announcements keeps the set-up out of the load.
  while (relay.assigned < dialogs_count) {
    wait.expires_after(std::chrono::milliseconds(10));
    co_await wait.async_wait(asio::use_awaitable);
  }
  // Warm-up second, then the measured run.
  relay.deadline = Clock::now() + std::chrono::seconds(1 + seconds);
  for (int v = 0; v < dialogs_count; ++v)
    asio::co_spawn(relay.visitors[v].ws->get_executor(), visitor_writer(relay, v), asio::detached);
  wait.expires_after(std::chrono::seconds(1));
  co_await wait.async_wait(asio::use_awaitable);
  relay.measuring = true;
  wait.expires_after(std::chrono::seconds(seconds));
  co_await wait.async_wait(asio::use_awaitable);
  relay.measuring = false;
}

// The calling thread runs the first loop, with relay_run on it, and each further loop gets a
// thread of its own. `threads` must be at least 1, as ios[0] is used throughout.
int relay(std::uint16_t port, int seconds, const std::string& label, int threads) {
  std::vector<std::unique_ptr<asio::io_context>> ios;
  for (int i = 0; i < threads; ++i) ios.push_back(std::make_unique<asio::io_context>(1));
  // Without a guard, a loop that has no socket yet would run out of work and its run() would
  // return before relay_run placed anything on it. The guards are never released; the loops end by
  // stop().
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards;
  for (auto& io : ios) guards.push_back(asio::make_work_guard(*io));
  Relay relay;
  relay.stats.resize(ios.size());
  std::vector<std::unique_ptr<Socket>> agents;
  std::exception_ptr failure;
  // The handler runs on success and on failure alike and stops every loop, so the joins below
  // cannot hang. An exception is kept and rethrown once the threads have ended.
  asio::co_spawn(*ios[0], relay_run(port, seconds, relay, agents, ios), [&](std::exception_ptr e) {
    failure = e;
    for (auto& io : ios) io->stop();
  });
  std::vector<std::thread> workers;
  for (std::size_t i = 1; i < ios.size(); ++i) workers.emplace_back([&io = *ios[i]] { io.run(); });
  ios[0]->run();
  for (auto& w : workers) w.join();
  if (failure) std::rethrow_exception(failure);
  // The workers have been joined, so their statistics can be merged without a lock.
  std::vector<double> l;
  std::size_t received = 0;
  for (auto& s : relay.stats) {
    received += s.received;
    l.insert(l.end(), s.latencies_us.begin(), s.latencies_us.end());
  }
  std::sort(l.begin(), l.end());
  // Takes the sample at q * (n - 1), rounded down: of 1000 sorted values p50 is index 499 and p99
  // index 989. An empty run gives 0.
  const auto at = [&](double q) { return l.empty() ? 0.0 : l[std::size_t(q * (l.size() - 1))]; };
  std::printf("%-8s relay: %8.0f msg/s  p50 %7.1f us  p99 %7.1f us  (%zu messages in %d s)\n",
              label.c_str(), double(received) / seconds, at(0.5), at(0.99), received, seconds);
  // quick_exit need not flush stdio, so the result line is written out first.
  std::fflush(stdout);
  // Sockets of stopped contexts are dropped without a closing handshake.
  std::quick_exit(0);
}

// Gives -1 when the process has no readable status or no such line. stol skips the blanks and
// stops at the unit: "VmRSS:   5120 kB" gives 5120.
long rss_kib(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// The visitors connect and send nothing, so the figure is the cost of a connection without a
// dialog. For example, 1000 connections taking the server from 20000 to 30000 KiB give 10.00 KiB
// each.
int idle(std::uint16_t port, int count, int pid, const std::string& label) {
  asio::io_context io;
  std::vector<std::unique_ptr<Socket>> sockets;
  const long before = rss_kib(pid);
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        for (int i = 0; i < count; ++i) sockets.push_back(co_await connect(port, "/item/a01/chat"));
        // Gives the server time to finish its work on the last connections before its memory is
        // read.
        asio::steady_timer settle(co_await asio::this_coro::executor, std::chrono::seconds(2));
        co_await settle.async_wait(asio::use_awaitable);
      },
      [](std::exception_ptr e) {
        if (e) std::rethrow_exception(e);
      });
  // Returns when the coroutine ends, as the open sockets have no operation pending. They stay in
  // `sockets`, so the second reading still sees all of them connected.
  io.run();
  const long after = rss_kib(pid);
  std::printf("%-8s idle:  %d connections, RSS %ld -> %ld KiB, %.2f KiB per connection\n",
              label.c_str(), count, before, after, double(after - before) / count);
  return 0;
}

// User and system time together, in clock ticks since the process started; callers take the
// difference of two readings. Fields are split at blanks, so the count relies on a process name
// without any. An unreadable file gives 0.
long cpu_ticks(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string field;
  long ticks = 0;
  // utime and stime are the 14th and 15th fields.
  for (int i = 1; i <= 15 && stat >> field; ++i)
    if (i >= 14) ticks += std::stol(field);
  return ticks;
}

// One visitor message of about `mib` MiB for an agent that stops reading: the
// server's resident memory while the relay waits, and the CPU it took.
int stalled(std::uint16_t port, int pid, int mib, const std::string& kind) {
  std::string msg;
  // MiB to bytes: 2 becomes 2097152.
  const std::size_t size = static_cast<std::size_t>(mib) << 20;
  if (kind == "text") {
    // The 64 bytes set aside cover the quotes and the 42 bytes of the surrounding object: for 1
    // MiB the whole message is 1048556 bytes, 20 under the size asked for.
    msg = "\"" + std::string(size - 64, 'a') + "\"";
  } else {
    // A nested group is 254 levels deep; the array around the groups and the message object bring
    // it to 256. Any kind other than "text" and "nested" gives the wide form of empty arrays.
    const std::string unit =
        kind == "nested" ? std::string(254, '[') + std::string(254, ']') + "," : std::string("[],");
    msg = "[";
    while (msg.size() + unit.size() < size - 64) msg += unit;
    // Turns the last group's comma into the closing bracket: "[[],[]," becomes "[[],[]]".
    msg.back() = ']';
  }
  const std::string message = R"({"type": "chat", "keyword": null, "msg": )" + msg + "}";
  asio::io_context io;
  // Declared outside the coroutine so that both connections are still open when memory and CPU are
  // read after io.run().
  std::unique_ptr<Socket> agent, visitor;
  long rss_before = 0, ticks_before = 0;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        agent = co_await connect(port, "/support/bench/qa");
        co_await agent->async_write(
            asio::buffer(std::string(R"({"type": "first_connect", "password": "pw"})")),
            asio::use_awaitable);
        co_await read_text(*agent);
        visitor = co_await connect(port, "/item/a01/chat");
        co_await visitor->async_write(asio::buffer(std::string(R"({"type": "first_connect"})")),
                                      asio::use_awaitable);
        co_await read_text(*visitor);
        co_await read_text(*agent);  // the probe
        co_await read_text(*agent);  // the new dialog; from now on the agent reads nothing
        asio::steady_timer settle(co_await asio::this_coro::executor, std::chrono::seconds(1));
        co_await settle.async_wait(asio::use_awaitable);
        // Both readings are taken after the dialog is set up and has settled, so the differences
        // belong to the large message alone.
        rss_before = rss_kib(pid);
        ticks_before = cpu_ticks(pid);
        // Completes when the client has handed over its last byte, which says nothing about the
        // agent; the pause that follows gives the server time to process the message.
        co_await visitor->async_write(asio::buffer(message), asio::use_awaitable);
        settle.expires_after(std::chrono::seconds(3));
        co_await settle.async_wait(asio::use_awaitable);
      },
      [](std::exception_ptr e) {
        if (e) std::rethrow_exception(e);
      });
  io.run();
  const long rss_after = rss_kib(pid);
  // Ticks become seconds through the system's tick rate: at 100 per second, 250 ticks are 2.50 s.
  const double seconds = double(cpu_ticks(pid) - ticks_before) / double(sysconf(_SC_CLK_TCK));
  std::printf(
      "stalled %-6s: %zu-byte message, RSS %ld -> %ld KiB (+%.2f x the message), "
      "server CPU %.2f s\n",
      kind.c_str(), message.size(), rss_before, rss_after,
      double(rss_after - rss_before) * 1024.0 / double(message.size()), seconds);
  std::fflush(stdout);
  std::quick_exit(0);
}

}  // namespace

// The mode is chosen by the first word and the number of arguments; a wrong number falls through
// to the usage text and status 2. Exceptions, including those of stoi for a malformed number, end
// in status 1.
int main(int argc, char** argv) {
  try {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "serve") return serve(std::stoi(args[1]), false);
    if (args.size() == 2 && args[0] == "serve-raw") return serve(std::stoi(args[1]), true);
    if (args.size() >= 3 && args[0] == "relay")
      return relay(std::stoi(args[1]), std::stoi(args[2]), args.size() > 3 ? args[3] : "server",
                   args.size() > 4 ? std::stoi(args[4]) : 4);
    if (args.size() >= 4 && args[0] == "idle")
      return idle(std::stoi(args[1]), std::stoi(args[2]), std::stoi(args[3]),
                  args.size() > 4 ? args[4] : "server");
    if (args.size() == 5 && args[0] == "stalled")
      return stalled(std::stoi(args[1]), std::stoi(args[2]), std::stoi(args[3]), args[4]);
    std::cerr << "usage: chat_bench stalled PORT PID MIB wide|nested|text\n";
    std::cerr << "usage: chat_bench serve|serve-raw PORT | relay PORT SECONDS [LABEL] [THREADS] | "
                 "idle PORT "
                 "COUNT PID "
                 "[LABEL]\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "chat_bench: " << e.what() << "\n";
    return 1;
  }
}
