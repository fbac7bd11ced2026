#include <boost/asio/buffer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <stdexcept>

#include "formats/ascii.hpp"
#include "web/detail/exchange.hpp"
#include "web/detail/http_text.hpp"
#include "web/request_handler.hpp"

namespace selvod::web::detail {

namespace asio = boost::asio;

namespace {

bool valid_header_text(std::string_view text) {
  for (char c : text)
    if (c == '\r' || c == '\n' || c == '\0') return false;
  return true;
}

}  // namespace

Exchange::Exchange(boost::beast::tcp_stream& stream, std::string& scratch,
                   const boost::beast::http::fields& request_fields, bool get_request,
                   bool head_request, bool keep_alive, unsigned version)
    : stream_(stream),
      scratch_(scratch),
      request_fields_(request_fields),
      get_request_(get_request),
      head_request_(head_request),
      keep_alive_(keep_alive),
      version_(version) {
  headers_.reserve(8);
}

void Exchange::reset() {
  status_ = 200;
  headers_.clear();
  body.clear();
  headers_.emplace_back("Server", "selvod");
  headers_.emplace_back("Content-Type", "text/html; charset=UTF-8");
  headers_.emplace_back("Date", http_date_now());
}

void Exchange::set_status(int status) {
  if (status < 100 || status > 599)
    throw std::invalid_argument("HTTP status out of range: " + std::to_string(status));
  status_ = status;
}

void Exchange::set_header(std::string_view name, std::string_view value) {
  // A line break in a header would let a value forge further headers.
  if (name.empty() || !valid_header_text(name) || name.find(':') != std::string_view::npos)
    throw std::invalid_argument("invalid header name: " + std::string(name));
  if (!valid_header_text(value))
    throw std::invalid_argument("invalid value for header " + std::string(name));
  for (auto& [key, old] : headers_) {
    if (formats::ascii_iequals(key, name)) {
      old.assign(value);
      return;
    }
  }
  headers_.emplace_back(std::string(name), std::string(value));
}

void Exchange::remove_header(std::string_view name) {
  std::erase_if(headers_,
                [&](const auto& entry) { return formats::ascii_iequals(entry.first, name); });
}

const std::string* Exchange::header(std::string_view name) const {
  for (const auto& [key, value] : headers_)
    if (formats::ascii_iequals(key, name)) return &value;
  return nullptr;
}

std::string_view Exchange::request_header(std::string_view name, bool* present) const {
  const auto it = request_fields_.find(name);
  if (present) *present = it != request_fields_.end();
  if (it == request_fields_.end()) return {};
  return it->value();
}

// Leaves its result in scratch_, whose storage is reused from response to response. The text must
// stay untouched until the write that was given it has completed.
void Exchange::serialize_head(bool with_length, std::uint64_t content_length) {
  std::string& out = scratch_;
  out.clear();
  out += "HTTP/1.1 ";
  out += std::to_string(status_);
  out += ' ';
  out += reason_phrase(status_);
  out += "\r\n";
  for (const auto& [name, value] : headers_) {
    out += name;
    out += ": ";
    out += value;
    out += "\r\n";
  }
  if (with_length) {
    out += "Content-Length: ";
    out += std::to_string(content_length);
    out += "\r\n";
  }
  // HTTP/1.1 connections stay open by default, so keeping one open is announced only to older
  // clients (a version_ below 11).
  if (!keep_alive_)
    out += "Connection: close\r\n";
  else if (version_ < 11)
    out += "Connection: keep-alive\r\n";
  out += "\r\n";
}

asio::awaitable<void> Exchange::write(std::string_view head, std::string_view bytes) {
  if (broken_) throw std::runtime_error("the connection is closed");
  // Head and body go out in one gathered write, which saves copying the body behind the head.
  const std::array<asio::const_buffer, 2> buffers{asio::buffer(head.data(), head.size()),
                                                  asio::buffer(bytes.data(), bytes.size())};
  try {
    co_await asio::async_write(stream_, buffers, asio::use_awaitable);
  } catch (...) {
    // Part of the bytes may already have left, so the peer could not tell a new response from the
    // rest of this one.
    broken_ = true;
    throw;
  }
}

asio::awaitable<void> Exchange::send() {
  if (finished_) throw std::logic_error("the response was already finished");
  finished_ = true;
  if (status_ == 200 && get_request_) {
    const std::string* tag = header("Etag");
    if (!tag) {
      set_header("Etag", entity_tag(body));
      tag = header("Etag");
    }
    bool asked = false;
    const std::string_view if_none_match = request_header("If-None-Match", &asked);
    if (asked && etag_matches(if_none_match, *tag)) {
      status_ = 304;
      body.clear();
    }
  }
  const bool no_body = status_ == 304 || status_ == 204 || status_ < 200;
  if (no_body) {
    remove_header("Content-Type");
    serialize_head(false, 0);
    co_await write(scratch_, {});
  } else {
    serialize_head(true, body.size());
    co_await write(scratch_, head_request_ ? std::string_view{} : std::string_view(body));
  }
}

void Exchange::set_error_page(int status) {
  if (status < 100 || status > 599) status = 500;
  status_ = status;
  body = error_page(status);
}

asio::awaitable<void> Exchange::send_error(int status) {
  reset();
  set_error_page(status);
  co_await send();
}

// Unlike send(), this adds no entity tag and never turns a 200 into a 304, so the caller settles
// both beforehand. The length is a promise: nothing here counts the bytes of the pieces that
// follow.
asio::awaitable<void> Exchange::send_head(std::uint64_t content_length) {
  if (finished_) throw std::logic_error("the response was already finished");
  finished_ = true;
  const bool no_body = status_ == 304 || status_ == 204 || status_ < 200;
  if (no_body) remove_header("Content-Type");
  serialize_head(!no_body, content_length);
  co_await write(scratch_, {});
}

asio::awaitable<void> Exchange::send_piece(std::string_view bytes) {
  const std::array<asio::const_buffer, 1> buffers{asio::buffer(bytes.data(), bytes.size())};
  if (broken_) throw std::runtime_error("the connection is closed");
  try {
    co_await asio::async_write(stream_, buffers, asio::use_awaitable);
  } catch (...) {
    broken_ = true;
    throw;
  }
}

}  // namespace selvod::web::detail
