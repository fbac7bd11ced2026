// The program's entry point and composition root: the state's owners made from
// the store folder, then the route table served on the event loop until the
// process is killed.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <exception>
#include <iostream>
#include <stdexcept>

#include "composition.hpp"
#include "platform/descriptors.hpp"
#include "platform/process.hpp"
#include "storefront/main_routine.hpp"

namespace {

namespace asio = boost::asio;
using namespace selvod;

asio::awaitable<void> main_routine(std::vector<web::Route> handlers, bool is_dev) {
  const auto executor = co_await asio::this_coro::executor;
  const auto server = storefront::start_serving(
      executor, std::move(handlers), 80, std::cout,
      [](const std::string& address) { platform::open_browser_tab(address); }, is_dev);
  // An event that nothing sets: the server answers requests while this waits.
  asio::steady_timer never(executor, asio::steady_timer::time_point::max());
  co_await never.async_wait(asio::use_awaitable);
}

// Returns only by throwing what ended the main routine.
[[noreturn]] void serve(std::vector<web::Route> handlers, bool is_dev) {
  asio::io_context loop;
  std::exception_ptr failure;
  asio::co_spawn(loop, main_routine(std::move(handlers), is_dev),
                 [&](std::exception_ptr e) { failure = e; });
  loop.run();
  if (!failure) failure = std::make_exception_ptr(std::runtime_error("the event loop stopped"));
  std::rethrow_exception(failure);
}

}  // namespace

int main() {
  platform::bind_missing_standard_streams();
  platform::raise_descriptor_limit();
  try {
    // The HTTP layer and the event loop report nothing anywhere, so there is no
    // diagnostic log to silence. The owners live as long as the process.
    Process process(platform::executable_path().parent_path());
    serve(process.route_table(), process.store.is_dev);
  } catch (const std::exception& e) {
    std::cerr << "selvod: " << e.what() << std::endl;
  } catch (...) {
    std::cerr << "selvod: start-up failed" << std::endl;
  }
  return 1;
}
