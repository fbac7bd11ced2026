#pragma once
// The static-file handler: files under a root folder, with entity tags, dates,
// ranges and long-lived caching for versioned addresses.
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>

namespace selvod::web::detail {

class Exchange;

class StaticRoot {
 public:
  explicit StaticRoot(const std::filesystem::path& root);

  // `relative` is the decoded (valid UTF-8) captured path; `query` the raw query.
  boost::asio::awaitable<void> serve(Exchange& exchange, std::string_view relative,
                                     std::string_view query);

 private:
  struct Digest {
    std::uintmax_t size;
    std::filesystem::file_time_type modified;
    std::string hex;
  };
  // The SHA-512 of a file, computed again when its size or time changed.
  const std::string& digest_of(const std::filesystem::path& file, std::uintmax_t size,
                               std::filesystem::file_time_type modified);

  std::filesystem::path root_;
  std::unordered_map<std::string, Digest> digests_;
};

// The content type for a file name, by its extension.
std::string_view content_type_for(const std::filesystem::path& file);

}  // namespace selvod::web::detail
