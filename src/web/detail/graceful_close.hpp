#pragma once
// The end of a TCP connection that the server closes.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>

namespace selvod::web::detail {

// Half-closes, reads and drops what the peer still sends until it ends its side or
// `wait` has passed, then closes: an answer already written is not lost to a reset,
// and a peer that keeps its side open cannot hold the socket.
boost::asio::awaitable<void> close_gracefully(boost::asio::ip::tcp::socket& socket,
                                              std::chrono::steady_clock::duration wait);

}  // namespace selvod::web::detail
