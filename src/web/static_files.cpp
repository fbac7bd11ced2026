/*
 * Answers GET and HEAD for files below a root folder. StaticRoot::serve() joins the requested path
 * to the root, refuses it with an error page or opens the file, sets tag, dates and caching
 * headers, and then settles on 304, 416, 206 or 200. The body follows the head in pieces, so the
 * file is not held whole in memory. The tag comes from digest_of(), which keeps a SHA-512 for each
 * path and hashes again when size or modification time differs. An exception before the head
 * leaves the caller free to answer; one during the body marks the exchange broken.
 */
#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <stdexcept>

#include "formats/ascii.hpp"
#include "platform/descriptors.hpp"
#include "platform/digest.hpp"
#include "platform/file_names.hpp"
#include "platform/utf8_path.hpp"
#include "web/detail/exchange.hpp"
#include "web/detail/http_text.hpp"
#include "web/detail/static_files.hpp"

namespace selvod::web::detail {

namespace fs = std::filesystem;
namespace asio = boost::asio;

namespace {

constexpr std::size_t kPieceSize = 65536;
constexpr std::int64_t kVersionedMaxAge = 315360000;  // ten years

struct TypeEntry {
  std::string_view extension;
  std::string_view type;
};

// Extensions are lower case and without the dot, the form content_type_for() gives its search key;
// an entry in capitals would never be found.
constexpr auto kTypes = std::to_array<TypeEntry>({
    {"aac", "audio/aac"},
    {"avi", "video/x-msvideo"},
    {"avif", "image/avif"},
    {"bmp", "image/bmp"},
    {"css", "text/css"},
    {"csv", "text/csv"},
    {"flac", "audio/flac"},
    {"flv", "video/x-flv"},
    {"gif", "image/gif"},
    {"gz", "application/gzip"},
    {"htm", "text/html"},
    {"html", "text/html"},
    {"ico", "image/vnd.microsoft.icon"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"js", "text/javascript"},
    {"json", "application/json"},
    {"m4a", "audio/mp4"},
    {"m4v", "video/mp4"},
    {"md", "text/markdown"},
    {"mjs", "text/javascript"},
    {"mkv", "video/x-matroska"},
    {"mov", "video/quicktime"},
    {"mp3", "audio/mpeg"},
    {"mp4", "video/mp4"},
    {"mpeg", "video/mpeg"},
    {"mpg", "video/mpeg"},
    {"oga", "audio/ogg"},
    {"ogg", "audio/ogg"},
    {"ogv", "video/ogg"},
    {"opus", "audio/opus"},
    {"otf", "font/otf"},
    {"pdf", "application/pdf"},
    {"png", "image/png"},
    {"svg", "image/svg+xml"},
    {"tar", "application/x-tar"},
    {"tif", "image/tiff"},
    {"tiff", "image/tiff"},
    {"ttf", "font/ttf"},
    {"txt", "text/plain"},
    {"wasm", "application/wasm"},
    {"wav", "audio/x-wav"},
    {"webm", "video/webm"},
    {"webp", "image/webp"},
    {"wmv", "video/x-ms-wmv"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"xml", "text/xml"},
    {"zip", "application/zip"},
});

// The comparison is strict, so a duplicate extension fails the check as well as a misplaced one.
constexpr bool sorted_by_extension(const auto& types) {
  for (std::size_t i = 1; i < types.size(); ++i)
    if (!(types[i - 1].extension < types[i].extension)) return false;
  return true;
}
// content_type_for looks extensions up by binary search.
static_assert(sorted_by_extension(kTypes), "kTypes must stay sorted by extension");

// HTTP dates carry whole seconds, so the fraction is dropped. floor rounds down before 1970 too:
// -0.5 s becomes -1.
std::int64_t unix_seconds(fs::file_time_type time) {
  const auto system = std::chrono::file_clock::to_sys(time);
  return std::chrono::floor<std::chrono::seconds>(system).time_since_epoch().count();
}

std::int64_t now_seconds() {
  return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())
      .time_since_epoch()
      .count();
}

// True when the query holds a "v" argument (a versioned address); "v=" and a bare
// "v" hold one with the empty value.
bool has_version_argument(std::string_view query) {
  while (!query.empty()) {
    // Both separators count, so "a=1;v=2" holds the argument while "xv=2" does not. Names are
    // compared as sent, without percent-decoding.
    const std::size_t amp = query.find_first_of("&;");
    const std::string_view part = query.substr(0, amp);
    if (part == "v" || part.starts_with("v=")) return true;
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return false;
}

std::optional<std::uint64_t> parse_number(std::string_view text) {
  // Eighteen digits reach at most 999,999,999,999,999,999, which fits in 64 bits, so neither the
  // loop below nor the later "last + 1" can overflow.
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

struct RangeRequest {
  // First byte and one past the last, before clamping to the size; a suffix
  // range has only `suffix`.
  std::optional<std::uint64_t> first, last, suffix;
};

// A single "bytes=" range; nullopt for anything else (ignored: whole file).
std::optional<RangeRequest> parse_range(std::string_view header) {
  const std::size_t eq = header.find('=');
  if (eq == std::string_view::npos || trim_blanks(header.substr(0, eq)) != "bytes")
    return std::nullopt;
  const std::string_view spec = trim_blanks(header.substr(eq + 1));
  const std::size_t dash = spec.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view a = trim_blanks(spec.substr(0, dash));
  const std::string_view b = trim_blanks(spec.substr(dash + 1));
  RangeRequest range;
  if (a.empty()) {
    range.suffix = parse_number(b);
    if (!range.suffix) return std::nullopt;
    return range;
  }
  range.first = parse_number(a);
  if (!range.first) return std::nullopt;
  if (!b.empty()) {
    range.last = parse_number(b);
    // A reversed range like "9-5" counts as malformed and is ignored, which leads to the whole
    // file and not to a 416.
    if (!range.last || *range.last < *range.first) return std::nullopt;
  }
  return range;
}

// Compares whole path components, so "/srv/www2" is not inside "/srv/www" as it would be by string
// prefix. Both paths must already be normalised, or a ".." could pass as an ordinary component.
bool inside(const fs::path& root, const fs::path& full) {
  auto r = root.begin();
  auto f = full.begin();
  for (; r != root.end(); ++r, ++f) {
    if (f == full.end() || *r != *f) return false;
  }
  return true;
}

}  // namespace

// Looks at the last extension in lower case: "a.tar.GZ" is found as "gz". A name with no
// extension, or ending in a dot, gets the general binary type. The view points into constant data
// and stays valid.
std::string_view content_type_for(const fs::path& file) {
  std::string extension = platform::path_to_utf8(file.extension());
  if (extension.size() < 2) return "application/octet-stream";
  extension.erase(0, 1);
  for (char& c : extension) c = formats::ascii_lower(c);
  const auto it = std::lower_bound(
      kTypes.begin(), kTypes.end(), extension,
      [](const TypeEntry& entry, const std::string& key) { return entry.extension < key; });
  if (it != kTypes.end() && it->extension == extension) return it->type;
  return "application/octet-stream";
}

StaticRoot::StaticRoot(const fs::path& root) {
  fs::path normal = fs::absolute(root).lexically_normal();
  // A trailing separator leaves an empty last component, which inside() would compare with the
  // first name below the root and so refuse every file. "/srv/www/" becomes "/srv/www"; a bare "/"
  // has no relative part and is kept.
  if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
  root_ = std::move(normal);
}

const std::string& StaticRoot::digest_of(const fs::path& file, std::uintmax_t size,
                                         fs::file_time_type modified) {
  // Creates an empty entry for a new path; the empty `hex` marks it as not yet computed.
  Digest& entry = digests_[platform::path_to_utf8(file)];
  if (!entry.hex.empty() && entry.size == size && entry.modified == modified) return entry.hex;
  platform::InputFile in;
  if (!in.open(file)) throw std::runtime_error("cannot read " + platform::path_to_utf8(file));
  platform::Sha512 digest;
  std::string piece(kPieceSize, '\0');
  while (const std::size_t n = in.read(piece.data(), piece.size()))
    digest.update(std::string_view(piece.data(), n));
  // read() returns 0 at the end of the file and on an error alike, so the two are told apart here.
  // The entry is replaced only after this, and a partial digest is never kept.
  if (in.failed()) throw std::runtime_error("cannot read " + platform::path_to_utf8(file));
  entry = Digest{size, modified, digest.hex()};
  return entry.hex;
}

asio::awaitable<void> StaticRoot::serve(Exchange& exchange, std::string_view relative,
                                        std::string_view query) {
  // The checks below run in order and record a status instead of answering at once, so that the
  // refusals share one error page further down.
  int error_status = 0;
  fs::path full;
  std::uintmax_t size = 0;
  fs::file_time_type modified{};
  if (!exchange.get_request() && !exchange.head_request()) {
    error_status = 405;
  } else if (relative.find('\0') != std::string_view::npos) {
    error_status = 403;  // no file name holds a NUL; refused before the system sees it
  } else if (platform::refused_by_file_system(relative)) {
    error_status = 403;  // devices, streams and names the system would rewrite
  } else {
    const fs::path wanted = platform::path_from_utf8(relative);
    // Joining an absolute path, or one with a drive name, would replace root_ instead of extending
    // it.
    if (wanted.has_root_name() || wanted.has_root_directory()) {
      error_status = 403;
    } else {
      // Lexical check only: links the owner placed inside the root are followed.
      full = (root_ / wanted).lexically_normal();
      std::error_code ec;
      const fs::file_status status = fs::status(full, ec);
      // Tested before the result of status(), so a path such as "../x" gets 403 whether or not
      // something exists there.
      if (!inside(root_, full))
        error_status = 403;
      else if (ec || !fs::exists(status))
        error_status = 404;
      else if (!fs::is_regular_file(status))
        error_status = 403;  // a folder (no default file) or a device
      else {
        size = fs::file_size(full, ec);
        if (!ec) modified = fs::last_write_time(full, ec);
        // The file may vanish between status() and these calls; that counts as not found.
        if (ec) error_status = 404;
      }
    }
  }
  platform::InputFile in;
  // Opened before any header is settled, because the status cannot be changed once the head is
  // sent.
  if (error_status == 0 && !in.open(full)) error_status = 403;  // present but unreadable
  if (error_status != 0) {
    exchange.reset();
    exchange.set_header("Accept-Ranges", "bytes");
    exchange.set_status(error_status);
    exchange.body = error_page(error_status);
    co_await exchange.send();
    co_return;
  }
  const std::string& hex = digest_of(full, size, modified);
  const std::int64_t modified_seconds = unix_seconds(modified);

  exchange.reset();
  // Copies the digest before the first await; `hex` refers to the cache, which other requests may
  // change while this one is suspended.
  const std::string etag = quoted_tag(hex);
  exchange.set_header("Etag", etag);
  exchange.set_header("Last-Modified", http_date(modified_seconds));
  exchange.set_header("Content-Type", content_type_for(full));
  exchange.set_header("Accept-Ranges", "bytes");
  if (has_version_argument(query)) {
    exchange.set_header("Expires", http_date(now_seconds() + kVersionedMaxAge));
    exchange.set_header("Cache-Control", "max-age=" + std::to_string(kVersionedMaxAge));
  }

  bool has_if_none_match = false;
  const std::string_view if_none_match =
      exchange.request_header("If-None-Match", &has_if_none_match);
  bool not_modified = false;
  // If-None-Match takes precedence: when it is present, If-Modified-Since is not consulted, even
  // if the tag does not match.
  if (has_if_none_match) {
    not_modified = etag_matches(if_none_match, etag);
  } else {
    bool has_since = false;
    const std::string_view since = exchange.request_header("If-Modified-Since", &has_since);
    if (has_since) {
      const auto since_seconds = parse_http_date(since);
      // Both sides are whole seconds. A date that does not parse leaves not_modified false, and
      // the file is sent.
      not_modified = since_seconds && *since_seconds >= modified_seconds;
    }
  }
  if (not_modified) {
    exchange.set_status(304);
    co_await exchange.send_head(0);
    co_return;
  }

  // The bytes to send are [first, end), with `end` one past the last.
  std::uint64_t first = 0;
  std::uint64_t end = size;
  bool has_range = false;
  const std::string_view range_header = exchange.request_header("Range", &has_range);
  if (has_range) {
    if (const auto range = parse_range(range_header)) {
      if (range->suffix) {
        // For a file of 1000 bytes a suffix of 300 starts at 700, and one of 5000 starts at 0
        // instead of wrapping below zero.
        first = *range->suffix >= size ? 0 : size - *range->suffix;
      } else {
        first = *range->first;
        // The end is cut to the file: "bytes=900-2000" of 1000 bytes gives end 1000 and the header
        // "bytes 900-999/1000".
        if (range->last) end = std::min<std::uint64_t>(*range->last + 1, size);
      }
      // Nothing can be sent from at or past the end. With an empty file that holds for every range
      // that parses, so each gets 416.
      if (first >= size || (range->suffix && *range->suffix == 0)) {
        exchange.set_status(416);
        exchange.set_header("Content-Range", "bytes */" + std::to_string(size));
        exchange.remove_header("Content-Type");
        co_await exchange.send_head(0);
        co_return;
      }
      // A range that covers the whole file, such as "bytes=0-", is answered as a plain 200.
      if (end - first < size) {
        exchange.set_status(206);
        exchange.set_header("Content-Range", "bytes " + std::to_string(first) + "-" +
                                                 std::to_string(end - 1) + "/" +
                                                 std::to_string(size));
      } else {
        first = 0;
        end = size;
      }
    }
  }

  // Commits to this many bytes; from here on an error can no longer become another status.
  co_await exchange.send_head(end - first);
  if (exchange.head_request() || end == first) co_return;
  try {
    if (!in.seek(first)) throw std::runtime_error("cannot read " + platform::path_to_utf8(full));
    std::string piece(kPieceSize, '\0');
    std::uint64_t left = end - first;
    while (left > 0) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, kPieceSize));
      const std::size_t got = in.read(piece.data(), want);
      // The file shrank after its size was taken. The promised length cannot be met, so the answer
      // is abandoned.
      if (got == 0)
        throw std::runtime_error("the file ended early: " + platform::path_to_utf8(full));
      co_await exchange.send_piece(std::string_view(piece.data(), got));
      left -= got;
    }
  } catch (...) {
    exchange.mark_broken();  // the answer is cut short: only closing tells the peer
    // Passed on to the caller, which finds the exchange already marked broken and sends no error
    // page into the unfinished body.
    throw;
  }
}

}  // namespace selvod::web::detail
