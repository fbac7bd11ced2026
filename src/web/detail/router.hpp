#pragma once
// The router's answer for one request path: the route that serves it and its groups.
#include <boost/regex.hpp>

#include <optional>
#include <string>
#include <vector>

#include "web/routes.hpp"

namespace selvod::web::detail {

class StaticRoot;

// Kept by the connection and filled again for each request, so that the storage of
// the groups is reused.
struct RouteMatch {
  const RouteTarget* target = nullptr;  // none: no pattern matched
  StaticRoot* files = nullptr;          // the root of a static-file route
  boost::cmatch groups;
};

// The captured groups, percent-decoded; nullopt when one is not valid UTF-8.
std::optional<std::vector<std::string>> decoded_groups(const boost::cmatch& groups);

}  // namespace selvod::web::detail
