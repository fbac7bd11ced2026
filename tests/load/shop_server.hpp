#pragma once
// What the load tests share: the sample shop behind the loopback server, and room
// for many connections at once.
#include <sys/resource.h>

#include <algorithm>
#include <fstream>

#include "../support/shop_server.hpp"

namespace selvod::load {

// Many connections at once need more descriptors than a default soft limit.
inline void raise_descriptor_limit(rlim_t wanted) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  if (limit.rlim_cur >= wanted) return;
  if (limit.rlim_max < wanted) {
    // Only a privileged process may raise the hard limit; otherwise take what it allows.
    rlimit raised{wanted, wanted};
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) return;
  }
  limit.rlim_cur = std::min(wanted, limit.rlim_max);
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

using test::ShopServer;

}  // namespace selvod::load
