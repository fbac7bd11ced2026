// The router: patterns compiled once, then each request path to its route.
#include "web/route_table.hpp"
#include "formats/text.hpp"

#include <locale>
#include <memory>
#include <stdexcept>

#include "web/detail/http_text.hpp"
#include "web/detail/router.hpp"
#include "web/detail/static_files.hpp"

namespace selvod::web {

// `files` is set for a StaticFiles target and null for the two factory kinds.
struct RouteTable::CompiledRoute {
  boost::regex pattern;
  RouteTarget target;
  std::unique_ptr<detail::StaticRoot> files;
};

namespace {

boost::regex compile(const std::string& pattern) {
  boost::regex compiled;
  // The classic locale keeps \w to ASCII letters, digits and underscore.
  compiled.imbue(std::locale::classic());
  try {
    // Assigned after imbue(), because imbuing discards a pattern already compiled.
    compiled.assign(pattern, boost::regex::perl);
  } catch (const std::exception& error) {
    throw std::runtime_error("invalid route pattern \"" + pattern + "\": " + error.what());
  }
  return compiled;
}

// The groups keep pointers into `path`, not copies, so its characters must outlive their use.
bool matches_whole(std::string_view path, const boost::regex& pattern, boost::cmatch& groups) {
  try {
    return boost::regex_match(path.data(), path.data() + path.size(), groups, pattern);
  } catch (const std::exception&) {
    return false;  // too complex for the engine's bounds: no match
  }
}

}  // namespace

RouteTable::RouteTable(std::vector<Route> routes) {
  routes_.reserve(routes.size());
  for (Route& route : routes) {
    std::unique_ptr<detail::StaticRoot> files;
    if (const auto* root = std::get_if<StaticFiles>(&route.target))
      files = std::make_unique<detail::StaticRoot>(root->root);
    // The target is moved from here, which is why `files` is built from it first.
    routes_.push_back({compile(route.pattern), std::move(route.target), std::move(files)});
  }
}

RouteTable::~RouteTable() = default;

// The pointers stored in `match` lead into routes_ and hold as long as the table does. The groups
// mean something only when the target is set.
void RouteTable::find(std::string_view path, detail::RouteMatch& match) const {
  match.target = nullptr;
  match.files = nullptr;
  for (const CompiledRoute& route : routes_) {
    if (!matches_whole(path, route.pattern, match.groups)) continue;
    match.target = &route.target;
    match.files = route.files.get();
    return;
  }
}

namespace detail {

// Group 0, the whole match, is skipped. A group that took no part becomes an empty string so that
// later ones keep their positions: "/a(/x)?/(\w+)" on "/a/b" gives "" and "b".
std::optional<std::vector<std::string>> decoded_groups(const boost::cmatch& groups) {
  std::vector<std::string> decoded;
  decoded.reserve(groups.size() - 1);
  for (std::size_t i = 1; i < groups.size(); ++i) {
    std::string group =
        groups[i].matched
            ? percent_decode({groups[i].first, static_cast<std::size_t>(groups[i].length())})
            : std::string();
    // Checked after decoding, since escapes can produce any byte: "%FF" becomes one that UTF-8
    // never contains.
    if (!formats::is_valid_utf8(group)) return std::nullopt;
    decoded.push_back(std::move(group));
  }
  return decoded;
}

}  // namespace detail
}  // namespace selvod::web
