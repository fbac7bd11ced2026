#pragma once
// The route table: ordered (pattern, handler kind, arguments); first whole-path
// match wins, matched on the raw path before percent-decoding.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "web/request_handler.hpp"
#include "web/websocket_handler.hpp"

namespace selvod::web {

using RequestFactory = std::function<std::unique_ptr<RequestHandler>()>;
using WebSocketFactory = std::function<std::shared_ptr<WebSocketHandler>()>;
// The static-file handler over a root folder; its one group is the file path.
struct StaticFiles {
  std::filesystem::path root;
};

// What serves a route: a page handler kind, a WebSocket handler kind or a static-file root.
using RouteTarget = std::variant<RequestFactory, WebSocketFactory, StaticFiles>;

struct Route {
  std::string pattern;
  RouteTarget target;
};

template <class Handler>
Route page_route(std::string pattern) {
  return {std::move(pattern), RequestFactory([] { return std::make_unique<Handler>(); })};
}

template <class Handler>
Route websocket_route(std::string pattern) {
  return {std::move(pattern), WebSocketFactory([] { return std::make_shared<Handler>(); })};
}

inline Route static_route(std::string pattern, std::filesystem::path root) {
  return {std::move(pattern), StaticFiles{std::move(root)}};
}

}  // namespace selvod::web
