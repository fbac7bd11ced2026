#include "web/detail/graceful_close.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace selvod::web::detail {

namespace asio = boost::asio;

asio::awaitable<void> close_gracefully(asio::ip::tcp::socket& socket,
                                       std::chrono::steady_clock::duration wait) {
  boost::system::error_code ignored;
  socket.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  asio::steady_timer deadline(socket.get_executor(), wait);
  deadline.async_wait([&socket](boost::system::error_code ec) {
    if (!ec) socket.cancel();
  });
  char discarded[1024];
  for (;;) {
    auto [ec, size] = co_await socket.async_read_some(asio::buffer(discarded),
                                                      asio::as_tuple(asio::use_awaitable));
    if (ec) break;
  }
  deadline.cancel();
  socket.close(ignored);
}

}  // namespace selvod::web::detail
