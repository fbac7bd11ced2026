#pragma once
// The route table compiled once for the life of a server: each pattern a regular
// expression, each static-file root with its cache of digests.
#include <string_view>
#include <vector>

#include "web/routes.hpp"

namespace selvod::web {

namespace detail {
struct RouteMatch;
}

class RouteTable {
 public:
  // Throws std::runtime_error naming a pattern that is not a valid regular expression.
  explicit RouteTable(std::vector<Route> routes);
  ~RouteTable();
  RouteTable(const RouteTable&) = delete;
  RouteTable& operator=(const RouteTable&) = delete;

  // Fills `match` for the first route whose pattern matches all of `path` (raw, before
  // percent-decoding); its target stays empty when none does.
  void find(std::string_view path, detail::RouteMatch& match) const;

 private:
  struct CompiledRoute;
  std::vector<CompiledRoute> routes_;
};

}  // namespace selvod::web
