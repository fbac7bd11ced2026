#pragma once
// Message digests as lower-case hex text.
#include <memory>
#include <string>
#include <string_view>

namespace selvod::platform {

std::string md5_hex(std::string_view data);
std::string sha1_hex(std::string_view data);
std::string sha256_hex(std::string_view data);
std::string sha512_hex(std::string_view data);
// HMAC-SHA-256 (RFC 2104) of data under key.
std::string hmac_sha256_hex(std::string_view key, std::string_view data);

// SHA-512 over data that arrives in pieces (a file read chunk by chunk).
class Sha512 {
 public:
  Sha512();
  ~Sha512();
  Sha512(const Sha512&) = delete;
  Sha512& operator=(const Sha512&) = delete;
  void update(std::string_view data);
  std::string hex();  // finishes the digest; call once

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace selvod::platform
