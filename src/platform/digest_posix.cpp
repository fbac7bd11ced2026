/*
 * Computes digests with OpenSSL and returns them as hex text. The plain one-shot functions differ
 * only in the EVP_MD they hand to digest_hex, while Sha512 keeps one context alive from its
 * constructor through each update to hex. A library call that reports failure ends in a
 * std::runtime_error.
 */
#include "platform/digest.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <climits>

#include <stdexcept>

#include "platform/hex_text.hpp"

namespace selvod::platform {
namespace {

using detail::to_hex;

std::string digest_hex(const EVP_MD* md, std::string_view data) {
  // Room for the longest digest; size reports the bytes really written, so MD5 yields 16 bytes and
  // 32 hex digits.
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(data.data(), data.size(), out, &size, md, nullptr) != 1)
    throw std::runtime_error("digest computation failed");
  return to_hex(out, size);
}

}  // namespace

std::string md5_hex(std::string_view data) {
  return digest_hex(EVP_md5(), data);
}
std::string sha1_hex(std::string_view data) {
  return digest_hex(EVP_sha1(), data);
}
std::string sha256_hex(std::string_view data) {
  return digest_hex(EVP_sha256(), data);
}
std::string sha512_hex(std::string_view data) {
  return digest_hex(EVP_sha512(), data);
}

std::string hmac_sha256_hex(std::string_view key, std::string_view data) {
  // HMAC takes the key length as an int, so a longer key would not survive the cast below.
  if (key.size() > INT_MAX) throw std::runtime_error("digest computation failed");
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // A non-null key pointer even for the empty key: OpenSSL reads null as "no key".
  static const unsigned char no_key = 0;
  const void* key_bytes = key.empty() ? &no_key : static_cast<const void*>(key.data());
  if (!HMAC(EVP_sha256(), key_bytes, static_cast<int>(key.size()),
            reinterpret_cast<const unsigned char*>(data.data()), data.size(), out, &size))
    throw std::runtime_error("digest computation failed");
  return to_hex(out, size);
}

struct Sha512::State {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~State() { EVP_MD_CTX_free(ctx); }
};

Sha512::Sha512() : state_(std::make_unique<State>()) {
  // If this throws, state_ is already built, so its destructor still frees the context.
  if (!state_->ctx || EVP_DigestInit_ex(state_->ctx, EVP_sha512(), nullptr) != 1)
    throw std::runtime_error("digest computation failed");
}

// Defaulted here, where State is complete, because unique_ptr must be able to delete it.
Sha512::~Sha512() = default;

void Sha512::update(std::string_view data) {
  if (EVP_DigestUpdate(state_->ctx, data.data(), data.size()) != 1)
    throw std::runtime_error("digest computation failed");
}

std::string Sha512::hex() {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(state_->ctx, out, &size) != 1)
    throw std::runtime_error("digest computation failed");
  return to_hex(out, size);
}

}  // namespace selvod::platform
