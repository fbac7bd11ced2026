#include "storefront/main_routine.hpp"

#include <stdexcept>

namespace selvod::storefront {

std::unique_ptr<web::HttpServer> start_serving(boost::asio::any_io_executor executor,
                                               std::vector<web::Route> handlers, std::uint16_t port,
                                               std::ostream& out, const TabOpener& open_tab,
                                               bool is_dev) {
  auto application = std::make_shared<web::RouteTable>(std::move(handlers));
  auto server = std::make_unique<web::HttpServer>(std::move(executor), std::move(application));
  server->listen(port, "0.0.0.0");

  // Every line is out before the browser is asked for anything.
  out << "请访问:\n";
  for (const std::string& address : start_addresses) out << address << '\n';
  out.flush();
  if (!out) throw std::runtime_error("cannot write the start addresses to standard output");

  try {
    for (const std::string& address : start_addresses) open_tab(address);
  } catch (const std::exception&) {
    // No browser is no reason to stop serving; the addresses are on standard output.
    if (is_dev) throw;
  }
  return server;
}

}  // namespace selvod::storefront
