#pragma once
// The main routine's steps before its endless wait: serve, announce, open tabs.
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "web/routes.hpp"
#include "web/server.hpp"

namespace selvod::storefront {

// The addresses announced on standard output and opened in the browser, in order.
inline const std::vector<std::string> start_addresses = {"http://localhost/",
                                                         "http://localhost/support/ovi_ovi"};

using TabOpener = std::function<void(const std::string& address)>;

// Builds the route table and the HTTP server on `executor`,
// listens on 0.0.0.0:`port` (throws when it cannot, before writing anything),
// writes "请访问:" and the two addresses to `out`, then opens them with `open_tab`:
// the first failure ends the opening and is ignored unless `is_dev`. The caller
// keeps the server.
std::unique_ptr<web::HttpServer> start_serving(boost::asio::any_io_executor executor,
                                               std::vector<web::Route> handlers, std::uint16_t port,
                                               std::ostream& out, const TabOpener& open_tab,
                                               bool is_dev = false);

}  // namespace selvod::storefront
