#pragma once
// Socket options whose meaning differs from one system to the other.
#include <cstdint>
#include <system_error>

namespace selvod::platform {

// Lets a listening socket, given by its native descriptor or handle, take a port that
// only connections of an ended run still hold (TIME-WAIT), never one that another socket
// listens on.
std::error_code reuse_port_of_ended_runs(std::uintptr_t native_socket);

}  // namespace selvod::platform
