#pragma once
// Slows password guessing against the agent logins: the checks of one agent id's
// password are spread over time across the whole process, and a refused password
// is answered only after a pause.
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <string>
#include <unordered_map>

namespace selvod::chat {

// At most 20 checks a second per agent id.
inline constexpr std::chrono::milliseconds password_check_spacing{50};
inline constexpr std::chrono::seconds refused_password_pause{1};

// Agent id to the earliest moment its next password check may run.
class PasswordPace {
 public:
  // Waits for this agent id's next turn to check a password. Called only for ids
  // with a profile, so the table of turns stays as small as support_infos.
  boost::asio::awaitable<void> await_password_turn(const std::string& agent_id);

 private:
  std::unordered_map<std::string, std::chrono::steady_clock::time_point> next_turns_;
};

// A timed sleep on the event loop.
boost::asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration duration);

}  // namespace selvod::chat
