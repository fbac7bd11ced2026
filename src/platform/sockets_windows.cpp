#include <winsock2.h>

#include "platform/sockets.hpp"

namespace selvod::platform {

// SO_REUSEADDR would let the socket take a port that another program listens on; an
// exclusive one may still bind over ended connections.
std::error_code reuse_port_of_ended_runs(std::uintptr_t native_socket) {
  const BOOL on = TRUE;
  if (::setsockopt(static_cast<SOCKET>(native_socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                   reinterpret_cast<const char*>(&on), sizeof on) != 0)
    return {WSAGetLastError(), std::system_category()};
  return {};
}

}  // namespace selvod::platform
