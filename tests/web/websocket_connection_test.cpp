// Hooks, message order and the outgoing queue of a WebSocket connection.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../support/websocket_client.hpp"
#include "websocket_fixture.hpp"

namespace selvod::test {
namespace {

namespace asio = boost::asio;
using Events = std::vector<std::string>;

// Runs a real server with a scripted handler against a synchronous client, and checks which hooks
// ran, in what order, and what became of each write. The test thread sends frames; the server
// thread runs the hooks, which append to the probe's log; the test waits on that log before
// comparing it. Handlers and gates belong to the server thread, so tests reach them through
// call(), spawn() or coroutines on its io_context. The probe is built before the server and the
// server before the client, because the factory needs the first and the client needs the server's
// port.
asio::awaitable<void> pause(std::chrono::milliseconds duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  co_await timer.async_wait(asio::use_awaitable);
}

TEST(WebSocketConnection, DeliversTextAndBinaryAndSurvivesFailingMessages) {
  auto probe = std::make_shared<Probe>();
  probe->on_message = [](web::WebSocketHandler& handler,
                         web::WebSocketMessage message) -> asio::awaitable<void> {
    // ScriptedHandler logs a message before it calls this hook, so "text boom" is in the log
    // although the hook throws.
    if (message.data == "boom") throw std::runtime_error("handler failed");
    if (message.data == "echo") co_await handler.write_message("回声 echo");
  };
  WebSocketTestServer server(scripted(probe));
  // The route's group arrives percent-decoded.
  WebSocketClient client(server.port(), "/item/%E5%95%86%E5%93%81/chat");

  client.send_text("你好");
  // The explicit length is needed: the data starts with a zero byte, at which a string built from
  // the bare literal would end, leaving it empty.
  client.send_binary(std::string("\x00\xff\x01", 3));
  client.send_text("boom");
  client.send_text("echo");
  // "echo" was sent after "boom", so an answer to it shows that the exception did not end the
  // connection.
  auto reply = client.read();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->data, "回声 echo");
  EXPECT_FALSE(reply->binary);

  ASSERT_TRUE(probe->log.wait_for(5));
  EXPECT_EQ(probe->log.events(),
            (Events{"open 商品", "text 你好", "binary " + std::string("\x00\xff\x01", 3),
                    "text boom", "text echo"}));
}

// Hooks reach the log by pointer: a Probe holding a function that holds the
// Probe would never be freed.
TEST(WebSocketConnection, ReadsTheNextMessageOnlyAfterTheSlowOneFinished) {
  auto probe = std::make_shared<Probe>();
  // The message is taken by value and so lives in the coroutine's frame, where it can still be
  // read after the pause.
  probe->on_message = [log = &probe->log](web::WebSocketHandler&,
                                          web::WebSocketMessage message) -> asio::awaitable<void> {
    // The client sends all five messages without waiting, so later ones can arrive during this
    // pause. If they were delivered concurrently, "text 2" would be logged before "end 1".
    co_await pause(std::chrono::milliseconds(40));
    log->add("end " + message.data);
  };
  WebSocketTestServer server(scripted(probe));
  WebSocketClient client(server.port(), kChatTarget);
  for (int i = 1; i <= 5; ++i) client.send_text(std::to_string(i));

  // Eleven events: one open, then a "text" and an "end" for each of five messages.
  ASSERT_TRUE(probe->log.wait_for(11));
  Events expected{"open group"};
  for (int i = 1; i <= 5; ++i) {
    expected.push_back("text " + std::to_string(i));
    expected.push_back("end " + std::to_string(i));
  }
  EXPECT_EQ(probe->log.events(), expected);
}

// The peer leaves in one of these ways while on_message waits.
enum class Leaving { drop, close_frame, server_close };

// The parameter picks who ends the connection; the order of events expected from the handler is
// the same in the three cases.
class OnCloseAfterRunningMessage : public ::testing::TestWithParam<Leaving> {};

TEST_P(OnCloseAfterRunningMessage, RunsOnceAfterTheMessageFinished) {
  auto probe = std::make_shared<Probe>();
  auto gate = std::make_shared<Gate>();
  probe->on_message = [log = &probe->log, gate](web::WebSocketHandler& handler,
                                                web::WebSocketMessage) -> asio::awaitable<void> {
    // The close starts inside the hook, before it waits, so the closing handshake has to proceed
    // while this coroutine is suspended.
    if (GetParam() == Leaving::server_close) handler.close(1000, "bye");
    co_await gate->wait();
    log->add("end");
  };
  WebSocketTestServer server(scripted(probe));
  WebSocketClient client(server.port(), kChatTarget);
  client.send_text("wait");
  // The peer may leave only after the message was delivered, or there would be no running hook for
  // the close to wait for. The hook need not have reached the gate yet: a gate opened early lets
  // wait() return at once.
  ASSERT_TRUE(probe->log.wait_for_event("text wait"));

  switch (GetParam()) {
    case Leaving::drop:
      client.drop();
      break;
    case Leaving::close_frame:
      client.begin_close(1001, "leaving");
      break;
    case Leaving::server_close:
      // The server's close is answered while the message still waits.
      EXPECT_TRUE(client.wait_closed());
      EXPECT_EQ(client.close_code(), 1000);
      break;
  }
  // An event that must not happen cannot be waited for, so a premature "close" gets 200 ms to show
  // up in the log.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(probe->log.events(), (Events{"open group", "text wait"}));

  // The gate has no lock, and its flag and timer are used by the waiting coroutine, so it is
  // opened on the server thread.
  server.call([&] { gate->open(); });
  EXPECT_TRUE(client.wait_closed());
  ASSERT_TRUE(probe->log.wait_for_event("close"));
  // The first "close" has been seen by now; the extra time lets a second one appear, which the
  // comparison of the whole log would catch.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(probe->log.events(), (Events{"open group", "text wait", "end", "close"}));
}

INSTANTIATE_TEST_SUITE_P(Leaving, OnCloseAfterRunningMessage,
                         ::testing::Values(Leaving::drop, Leaving::close_frame,
                                           Leaving::server_close));

// Tries one write on the server thread and tells how it went.
std::string try_write(WebSocketTestServer& server, std::shared_ptr<web::WebSocketHandler> handler) {
  std::promise<std::string> outcome;
  auto future = outcome.get_future();
  // The coroutine holds its own reference to the handler, so the handler exists for the whole
  // write even if the connection has let go of it.
  server.spawn([handler, &outcome]() -> asio::awaitable<void> {
    try {
      co_await handler->write_message("late");
      outcome.set_value("written");
    } catch (const web::WebSocketClosed&) {
      outcome.set_value("closed");
    }
  });
  // Blocks until the coroutine reports, so this must be called from the test thread. On the server
  // thread it would block the loop that has to run the coroutine.
  return future.get();
}

TEST(WebSocketConnection, WritesFailOnceClosingOrClosed) {
  auto probe = std::make_shared<Probe>();
  WebSocketTestServer server(scripted(probe));
  WebSocketClient client(server.port(), kChatTarget);
  // The open event shows that the factory has run, and so that `last` is set.
  ASSERT_TRUE(probe->log.wait_for(1));
  // `last` is written on the server thread and is therefore read there. The strong reference
  // obtained here keeps the handler alive beyond the end of its connection.
  auto handler = server.call([&] { return probe->last.lock(); });
  ASSERT_TRUE(handler);
  EXPECT_FALSE(server.call([&] { return handler->is_closing(); }));
  EXPECT_EQ(try_write(server, handler), "written");
  EXPECT_EQ(client.read()->data, "late");

  // Closing: refused at once, before the peer has answered.
  server.call([&] { handler->close(4000, "done"); });
  EXPECT_TRUE(server.call([&] { return handler->is_closing(); }));
  EXPECT_EQ(try_write(server, handler), "closed");

  EXPECT_TRUE(client.wait_closed());
  EXPECT_EQ(client.close_code(), 4000);
  EXPECT_EQ(client.close_reason(), "done");
  ASSERT_TRUE(probe->log.wait_for_event("close"));
  // Closed, with the handler still held by this test as a task would hold it.
  EXPECT_EQ(try_write(server, handler), "closed");
  EXPECT_TRUE(server.call([&] { return handler->is_closing(); }));
  // A second close is ignored.
  server.call([&] { handler->close(1000, "again"); });
}

// Parameters, not captures: a coroutine must own what it uses after it waits.
asio::awaitable<void> record_write(std::shared_ptr<web::WebSocketHandler> handler,
                                   std::shared_ptr<std::vector<std::string>> outcomes,
                                   std::string text) {
  try {
    co_await handler->write_message(text);
    // Six characters identify the writer without its filler. "first 111..." is cut to "first ",
    // whose own space gives "first  written" with two spaces; "second" and "third!" are exactly
    // six long.
    outcomes->push_back(text.substr(0, 6) + " written");
  } catch (const web::WebSocketClosed&) {
    outcomes->push_back(text.substr(0, 6) + " closed");
  }
}

TEST(WebSocketConnection, CloseQueuesBehindFramesAlreadyWaiting) {
  auto probe = std::make_shared<Probe>();
  WebSocketTestServer server(scripted(probe));
  WebSocketClient client(server.port(), kChatTarget);
  ASSERT_TRUE(probe->log.wait_for(1));
  auto outcomes = std::make_shared<std::vector<std::string>>();
  server.call([&] {
    auto handler = probe->last.lock();
    auto& context = server.context();
    auto writer = [handler, outcomes](std::string text) {
      return record_write(handler, outcomes, std::move(text));
    };
    // Started in this order: the first is being written, the second waits
    // its turn when close() is called, the third comes after it.
    asio::co_spawn(context, writer("first " + std::string(1 << 20, '1')), asio::detached);
    asio::co_spawn(context, writer("second"), asio::detached);
    // Posted instead of called directly, so that the close takes its place in the context's queue
    // behind the start of the two writers.
    asio::post(context, [handler] { handler->close(4002, "after the queue"); });
    // Posted in turn behind the close, so the third writer finds the handler already closing and
    // its write throws WebSocketClosed.
    asio::post(context,
               [&context, writer] { asio::co_spawn(context, writer("third!"), asio::detached); });
  });
  auto first = client.read();
  ASSERT_TRUE(first);
  // Six characters of "first " plus 1,048,576 of filler, 1,048,582 in all.
  EXPECT_EQ(first->data.size(), 6u + (1 << 20));
  auto second = client.read();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->data, "second");
  // No third frame: the close comes directly after "second", so the refused write put nothing on
  // the wire.
  EXPECT_FALSE(client.read());
  EXPECT_TRUE(client.closed());
  EXPECT_EQ(client.close_code(), 4002);
  ASSERT_TRUE(probe->log.wait_for_event("close"));
  // The coroutines append to this vector without a lock, so it is copied on the server thread.
  auto seen = server.call([&] { return *outcomes; });
  // The refused third write need not wait for the large first one, so outcomes may be recorded in
  // another order than the writes were started.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (Events{"first  written", "second written", "third! closed"}));
}

TEST(WebSocketConnection, FailingOpenClosesWith1011AndDeliversNothing) {
  struct FailingOpen : ScriptedHandler {
    using ScriptedHandler::ScriptedHandler;
    asio::awaitable<void> open(std::vector<std::string>) override {
      throw std::runtime_error("cannot open");
      // Not reached, but it makes the function a coroutine, so the exception comes out when open()
      // is awaited and not from the call itself.
      co_return;
    }
  };
  auto probe = std::make_shared<Probe>();
  // scripted() would build a plain ScriptedHandler, so the factory is written out. It does not set
  // `last`, which this test does not use.
  WebSocketTestServer server([probe] { return std::make_shared<FailingOpen>(probe); });
  WebSocketClient client(server.port(), kChatTarget);
  try {
    client.send_text("ignored");
  } catch (const std::exception&) {
    // The close may already have ended the connection.
  }
  EXPECT_TRUE(client.wait_closed());
  EXPECT_EQ(client.close_code(), 1011);
  ASSERT_TRUE(probe->log.wait_for_event("close"));
  // The override logs no "open", and "text ignored" must be absent too. on_close still runs after
  // a failed open.
  EXPECT_EQ(probe->log.events(), (Events{"close"}));
}

TEST(WebSocketConnection, HandlerIsReleasedWhenTheConnectionEnds) {
  auto probe = std::make_shared<Probe>();
  WebSocketTestServer server(scripted(probe));
  {
    WebSocketClient client(server.port(), kChatTarget);
    ASSERT_TRUE(probe->log.wait_for(1));
    client.send_text("hello");
    ASSERT_TRUE(probe->log.wait_for(2));
    // Shows that the weak pointer refers to a live handler while connected; otherwise its expiry
    // below would prove nothing.
    EXPECT_FALSE(server.call([&] { return probe->last.expired(); }));
    client.close();
  }
  ASSERT_TRUE(probe->log.wait_for_event("close"));
  // Nothing but the ended connection held it: a cycle would keep it alive.
  bool released = false;
  // "close" is logged from inside the handler, so its release can only come later. The loop polls
  // for about one second, 100 times 10 ms.
  for (int i = 0; i < 100 && !released; ++i) {
    released = server.call([&] { return probe->last.expired(); });
    if (!released) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(released);
}

// Each writer's frames: "<writer>:<index>:" then filler of a size that varies,
// large enough that some writes take several socket writes.
std::string writer_frame(int writer, int index) {
  // The frame depends on its two numbers alone, so the reader can rebuild what it should have
  // received. For writer 1, index 2 the head is "1:2:", the filler is (7919 + 209458) % 70000 =
  // 7377 long and its letter is 'd'. Writer 0, index 0 has no filler at all.
  std::string head = std::to_string(writer) + ":" + std::to_string(index) + ":";
  std::size_t filler = (writer * 7919 + index * 104729) % 70000;
  return head + std::string(filler, static_cast<char>('a' + (writer + index) % 26));
}

TEST(WebSocketConnection, ManyConcurrentWritersKeepFramesWholeAndInOrder) {
  constexpr int writers = 20;
  constexpr int frames_each = 30;
  auto probe = std::make_shared<Probe>();
  probe->on_message = [log = &probe->log](web::WebSocketHandler& handler,
                                          web::WebSocketMessage) -> asio::awaitable<void> {
    // on_message returns right after starting the writers, so each of them needs its own share in
    // the handler to go on writing.
    auto self = handler.shared_from_this();
    auto executor = co_await asio::this_coro::executor;
    for (int w = 0; w < writers; ++w) {
      asio::co_spawn(
          executor,
          [self, log, w]() -> asio::awaitable<void> {
            // Awaiting each write before starting the next fixes the order within one writer,
            // while frames of different writers may alternate.
            for (int i = 0; i < frames_each; ++i) co_await self->write_message(writer_frame(w, i));
            log->add("done " + std::to_string(w));
          },
          asio::detached);
    }
  };
  WebSocketTestServer server(scripted(probe));
  WebSocketClient client(server.port(), kChatTarget);
  client.send_text("go");

  // A missing entry starts at zero, which is the first index expected from a writer.
  std::map<int, int> next_index;
  for (int n = 0; n < writers * frames_each; ++n) {
    auto frame = client.read();
    ASSERT_TRUE(frame) << "frame " << n << " did not arrive";
    // For "1:2:ddd" the colons are at 1 and 3, giving writer 1 and index 2. Without any colon,
    // `first + 1` wraps to zero and the second search fails too, so the one assertion covers both.
    auto first = frame->data.find(':');
    auto second = frame->data.find(':', first + 1);
    ASSERT_NE(second, std::string::npos) << "a frame lost its head";
    int writer = std::stoi(frame->data.substr(0, first));
    int index = std::stoi(frame->data.substr(first + 1, second - first - 1));
    EXPECT_EQ(index, next_index[writer]++) << "writer " << writer << " out of order";
    // Compares the filler as well, so bytes of one writer's frame mixed into another's would show.
    ASSERT_EQ(frame->data, writer_frame(writer, index)) << "frame of writer " << writer;
  }
  // "open", "text" and one "done" from each writer, 22 events.
  ASSERT_TRUE(probe->log.wait_for(2 + writers));
  for (int w = 0; w < writers; ++w) EXPECT_EQ(next_index[w], frames_each);
}

TEST(WebSocketConnection, QueuedWritersFailWhenThePeerLeaves) {
  constexpr int writers = 8;
  auto probe = std::make_shared<Probe>();
  probe->on_message = [log = &probe->log](web::WebSocketHandler& handler,
                                          web::WebSocketMessage) -> asio::awaitable<void> {
    auto self = handler.shared_from_this();
    auto executor = co_await asio::this_coro::executor;
    for (int w = 0; w < writers; ++w) {
      asio::co_spawn(
          executor,
          [self, log]() -> asio::awaitable<void> {
            try {
              // More than the socket buffers hold: the peer never reads.
              co_await self->write_message(std::string(8 << 20, 'x'));
              log->add("written");
            } catch (const web::WebSocketClosed&) {
              log->add("failed");
            }
          },
          asio::detached);
    }
  };
  WebSocketTestServer server(scripted(probe));
  WebSocketClient client(server.port(), kChatTarget);
  client.send_text("go");
  ASSERT_TRUE(probe->log.wait_for(2));
  // Gives the first 8 MiB write time to fill the socket buffers and stall, with the other writers
  // queued behind it when the peer leaves.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  client.drop();

  // Eleven events: "open", "text", "close" and eight outcomes, the last of which may come on
  // either side of "close".
  ASSERT_TRUE(probe->log.wait_for(3 + writers));
  auto events = probe->log.events();
  // Every writer ended; only the first could have got its frame into the
  // socket buffers before the peer left.
  auto failed = std::count(events.begin(), events.end(), "failed");
  // One outcome per writer: a writer left suspended would make the sum too small.
  EXPECT_EQ(failed + std::count(events.begin(), events.end(), "written"), writers);
  EXPECT_GE(failed, writers - 1);
  EXPECT_EQ(std::count(events.begin(), events.end(), "close"), 1);
}

}  // namespace
}  // namespace selvod::test
