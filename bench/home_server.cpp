// Serves the storefront's route table with a given home page on 127.0.0.1:<port>,
// for load tests against other servers (bench/home_vs_nginx.sh).
//   home_server <port> <home.html>
#include <boost/asio/io_context.hpp>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>

#include "storefront/shop_routes.hpp"
#include "storefront/text_file.hpp"
#include "web/server.hpp"

int main(int argc, char** argv) {
  using namespace selvod;
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <port> <home.html>\n", argv[0]);
    return 2;
  }
  try {
    // The store, catalogue and log are declared before the loop and the server, so they are
    // destroyed after them and outlast the handlers.
    storefront::Store s;
    const std::filesystem::path home = argv[2];
    // Made absolute first, because a bare "home.html" has an empty parent path; the page's own
    // directory becomes the store's root.
    storefront::set_store_paths(s, std::filesystem::absolute(home).parent_path());
    // The page has to be in the store before shop_routes is given it.
    s.home_html = storefront::read_text_file(home);
    storefront::ItemCatalogue catalogue(s.items_dir);
    storefront::Logger log(s.logs_dir);
    storefront::ShopRoutes r = storefront::shop_routes(s, catalogue, log);

    boost::asio::io_context io;
    // Only the shop's pages and files are listed; the chat is not served here.
    auto application = std::make_shared<web::RouteTable>(
        std::vector<web::Route>{r.itemids_json, r.item_info, r.item_desc, r.item_contact_qr_code,
                                r.item_files, r.home, r.site_ico, r.bottom_text, r.license});
    web::HttpServer server(io.get_executor(), application);
    server.listen(static_cast<std::uint16_t>(std::atoi(argv[1])), "127.0.0.1");
    // Blocks for as long as the server runs; an exception from set-up or from a handler ends in
    // the catch below, with status 1.
    io.run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "home_server: %s\n", e.what());
    return 1;
  }
}
