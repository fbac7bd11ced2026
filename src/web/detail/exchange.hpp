#pragma once
// One request and its response on a connection: the state behind the handler
// base's operations, and the writes that send it.
#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/fields.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace selvod::web::detail {

// Few headers per response: a flat list beats a map.
using HeaderList = std::vector<std::pair<std::string, std::string>>;

class Exchange {
 public:
  // `scratch` is the connection's reusable buffer for serialised heads.
  Exchange(boost::beast::tcp_stream& stream, std::string& scratch,
           const boost::beast::http::fields& request_fields, bool get_request, bool head_request,
           bool keep_alive, unsigned version);

  // Discards status, headers and body and sets the layer's defaults. The handler's
  // hook is its caller's to run afterwards.
  void reset();
  void set_status(int status);
  void set_header(std::string_view name, std::string_view value);
  void remove_header(std::string_view name);
  const std::string* header(std::string_view name) const;
  // A header of the request, empty when absent; `present` tells which.
  std::string_view request_header(std::string_view name, bool* present = nullptr) const;

  // Sends status, headers and the whole body, with the entity tag and 304 for a
  // 200 answer to GET.
  boost::asio::awaitable<void> send();
  // Status and body of the error page of `status` (500 for one out of range).
  void set_error_page(int status);
  // Sends the error page of `status` after a reset, with no handler's hook.
  boost::asio::awaitable<void> send_error(int status);
  // For streamed bodies: sends the head with `content_length`, then pieces.
  boost::asio::awaitable<void> send_head(std::uint64_t content_length);
  boost::asio::awaitable<void> send_piece(std::string_view bytes);

  bool head_request() const { return head_request_; }
  bool get_request() const { return get_request_; }
  bool keep_alive() const { return keep_alive_ && !broken_; }
  bool finished() const { return finished_; }
  // The connection can no longer carry a response (a failed or partial write).
  bool broken() const { return broken_; }
  void mark_broken() { broken_ = true; }

  std::string body;

 private:
  void serialize_head(bool with_length, std::uint64_t content_length);
  boost::asio::awaitable<void> write(std::string_view head, std::string_view body);

  boost::beast::tcp_stream& stream_;
  std::string& scratch_;
  const boost::beast::http::fields& request_fields_;
  bool get_request_;
  bool head_request_;
  bool keep_alive_;
  unsigned version_;
  int status_ = 200;
  HeaderList headers_;
  bool finished_ = false;
  bool broken_ = false;
};

}  // namespace selvod::web::detail
