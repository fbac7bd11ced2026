/*
 * Spaces out password checks by reserving a time slot per agent id and sleeping until it comes, on
 * timers that suspend the coroutine without blocking the thread.
 */
#include "chat/password_pace.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>

namespace selvod::chat {
namespace {

using Clock = std::chrono::steady_clock;

boost::asio::awaitable<void> sleep_until(Clock::time_point when) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, when);
  co_await timer.async_wait(boost::asio::use_awaitable);
}

}  // namespace

boost::asio::awaitable<void> PasswordPace::await_password_turn(const std::string& agent_id) {
  const Clock::time_point now = Clock::now();
  // A new id starts at the clock's epoch, so max picks now and its first check does not wait.
  Clock::time_point& next = next_turns_[agent_id];
  // The turn is taken before the wait, so checks that arrive together queue up.
  const Clock::time_point turn = std::max(now, next);
  // Three checks arriving together at 0 ms run at 0, 50 and 100 ms.
  next = turn + password_check_spacing;
  if (turn > now) co_await sleep_until(turn);
}

boost::asio::awaitable<void> sleep_for(Clock::duration duration) {
  co_await sleep_until(Clock::now() + duration);
}

}  // namespace selvod::chat
