#pragma once
// Small text helpers of the HTTP layer: header names, dates, entity tags,
// percent-decoding.
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace selvod::web::detail {

// Blanks (spaces and tabs) off both ends of a header value's part.
std::string_view trim_blanks(std::string_view text);

// "%XX" becomes its byte; "+" stays "+"; a "%" not followed by two hex digits
// stays as it is.
std::string percent_decode(std::string_view text);

// IMF-fixdate, e.g. "Sun, 06 Nov 1994 08:49:37 GMT".
std::string http_date(std::int64_t unix_seconds);
// The current time as an HTTP date; computed at most once per second.
const std::string& http_date_now();
// Reads the three HTTP date forms (IMF-fixdate, RFC 850, asctime); nullopt when
// the text is none of them.
std::optional<std::int64_t> parse_http_date(std::string_view text);

// An entity tag: the hex digest of a body in double quotes.
std::string quoted_tag(std::string_view hex);

// True when `if_none_match` is "*" or lists `etag`, comparing weakly (a leading
// "W/" ignored on both sides).
bool etag_matches(std::string_view if_none_match, std::string_view etag);

// The standard reason phrase of a status ("Not Found"), "Unknown" for others.
std::string_view reason_phrase(int status);

// The error page body for a status.
std::string error_page(int status);

}  // namespace selvod::web::detail
