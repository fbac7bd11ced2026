// The program's entry point: the start-up sequence in its order, then main on
// the event loop, which serves until the process is killed.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <csignal>
#include <exception>
#include <iostream>

#include "chat/chat_kinds.hpp"
#include "platform/descriptors.hpp"
#include "platform/process.hpp"
#include "storefront/main_routine.hpp"
#include "storefront/startup.hpp"

namespace {

namespace asio = boost::asio;
using namespace selvod;

asio::awaitable<void> main_routine(std::vector<web::Route> handlers) {
  const auto executor = co_await asio::this_coro::executor;
  const auto server = storefront::start_serving(
      executor, std::move(handlers), 80, std::cout,
      [](const std::string& address) { platform::open_browser_tab(address); });
  // An event that nothing sets: the server answers requests while this waits.
  asio::steady_timer never(executor, asio::steady_timer::time_point::max());
  co_await never.async_wait(asio::use_awaitable);
}

void run_main(std::vector<web::Route> handlers) {
  asio::io_context loop;
  std::exception_ptr failure;
  asio::co_spawn(loop, main_routine(std::move(handlers)),
                 [&](std::exception_ptr e) { failure = e; });
  loop.run();
  if (failure) std::rethrow_exception(failure);
}

// A descriptor 0, 1 or 2 left closed by the starting process would be taken by the
// first file opened (the day's log), which would then receive the start output or
// an error report: the null device takes those places first.
void bind_closed_standard_descriptors() {
#ifndef _WIN32
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    const int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null != -1 && null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
#endif
}

}  // namespace

int main() {
  platform::bind_missing_standard_streams();
  bind_closed_standard_descriptors();
  platform::raise_descriptor_limit();
#ifdef SIGPIPE
  // A closed standard output then fails the write (exit status 1 with a report)
  // instead of killing the process unreported.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  return storefront::run_startup(chat::chat_kinds, run_main);
}
