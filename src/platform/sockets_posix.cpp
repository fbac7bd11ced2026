#include <sys/socket.h>

#include <cerrno>

#include "platform/sockets.hpp"

namespace selvod::platform {

// SO_REUSEADDR here still refuses a port with a listener on it.
std::error_code reuse_port_of_ended_runs(std::uintptr_t native_socket) {
  const int on = 1;
  if (::setsockopt(static_cast<int>(native_socket), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
    return {errno, std::system_category()};
  return {};
}

}  // namespace selvod::platform
