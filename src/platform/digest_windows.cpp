/*
 * Computes digests with the Windows CNG library and returns them as hex text. Each algorithm has
 * one provider handle, opened on first use and shared by later calls. A Hash borrows that handle,
 * takes data through feed and gives its result through finish; the one-shot functions use a
 * temporary Hash, and Sha512 holds one between calls.
 */
#include <windows.h>
// bcrypt.h needs the types of windows.h first.
#include <bcrypt.h>

#include <stdexcept>
#include <vector>

#include "platform/digest.hpp"
#include "platform/hex_text.hpp"

namespace selvod::platform {
namespace {

// Success and informational NTSTATUS values are zero or positive; warnings and errors have the top
// bit set and so are negative.
bool ok(NTSTATUS status) {
  return status >= 0;
}

[[noreturn]] void fail() {
  throw std::runtime_error("digest computation failed");
}

// One provider per algorithm for the life of the process; CNG providers are costly to open.
BCRYPT_ALG_HANDLE provider(LPCWSTR algorithm, ULONG flags = 0) {
  BCRYPT_ALG_HANDLE handle = nullptr;
  if (!ok(BCryptOpenAlgorithmProvider(&handle, algorithm, nullptr, flags))) fail();
  return handle;
}

// The static is initialised once even when threads race here. If provider throws, it stays
// uninitialised and the next call tries again.
BCRYPT_ALG_HANDLE md5() {
  static const BCRYPT_ALG_HANDLE handle = provider(BCRYPT_MD5_ALGORITHM);
  return handle;
}
BCRYPT_ALG_HANDLE sha1() {
  static const BCRYPT_ALG_HANDLE handle = provider(BCRYPT_SHA1_ALGORITHM);
  return handle;
}
BCRYPT_ALG_HANDLE sha256() {
  static const BCRYPT_ALG_HANDLE handle = provider(BCRYPT_SHA256_ALGORITHM);
  return handle;
}
BCRYPT_ALG_HANDLE sha512() {
  static const BCRYPT_ALG_HANDLE handle = provider(BCRYPT_SHA512_ALGORITHM);
  return handle;
}
// Kept apart from sha256() because the HMAC flag is fixed when the provider is opened, and only
// with it do hashes take a secret.
BCRYPT_ALG_HANDLE hmac_sha256() {
  static const BCRYPT_ALG_HANDLE handle =
      provider(BCRYPT_SHA256_ALGORITHM, BCRYPT_ALG_HANDLE_HMAC_FLAG);
  return handle;
}

ULONG digest_size(BCRYPT_ALG_HANDLE algorithm) {
  DWORD size = 0;
  ULONG written = 0;
  if (!ok(BCryptGetProperty(algorithm, BCRYPT_HASH_LENGTH, reinterpret_cast<PUCHAR>(&size),
                            sizeof size, &written, 0)))
    fail();
  return size;
}

// BCryptHashData takes at most ULONG bytes per call.
void feed(BCRYPT_HASH_HANDLE hash, std::string_view data) {
  while (!data.empty()) {
    // Pieces are at most 1 GiB: 2.5 GiB goes in as 1, 1 and 0.5. Empty data makes no call and
    // leaves the hash as it was.
    const ULONG piece = data.size() > 0x40000000 ? 0x40000000 : static_cast<ULONG>(data.size());
    auto* bytes = reinterpret_cast<PUCHAR>(const_cast<char*>(data.data()));
    if (!ok(BCryptHashData(hash, bytes, piece, 0))) fail();
    data.remove_prefix(piece);
  }
}

std::string finish(BCRYPT_ALG_HANDLE algorithm, BCRYPT_HASH_HANDLE hash) {
  // BCryptFinishHash wants a buffer of exactly the digest's length, such as 32 bytes for SHA-256,
  // so the provider is asked for it.
  std::vector<unsigned char> out(digest_size(algorithm));
  if (!ok(BCryptFinishHash(hash, out.data(), static_cast<ULONG>(out.size()), 0))) fail();
  return detail::to_hex(out.data(), out.size());
}

// Owns the hash handle but not the provider. Copying is deleted because two copies would destroy
// the same handle.
class Hash {
 public:
  // `secret` is the key of an HMAC provider; plain digests have none.
  explicit Hash(BCRYPT_ALG_HANDLE algorithm, std::string_view secret = {}) : algorithm_(algorithm) {
    // The length is passed as a 32-bit ULONG; a larger size would be cut by the cast.
    if (secret.size() > 0xFFFFFFFFu) fail();
    auto* key = reinterpret_cast<PUCHAR>(const_cast<char*>(secret.data()));
    // With a null buffer and size 0, CNG allocates the hash object itself and frees it in
    // BCryptDestroyHash.
    if (!ok(BCryptCreateHash(algorithm, &hash_, nullptr, 0, key, static_cast<ULONG>(secret.size()),
                             0)))
      fail();
  }
  ~Hash() { BCryptDestroyHash(hash_); }
  Hash(const Hash&) = delete;
  Hash& operator=(const Hash&) = delete;
  void update(std::string_view data) { feed(hash_, data); }
  std::string hex() { return finish(algorithm_, hash_); }

 private:
  BCRYPT_ALG_HANDLE algorithm_;
  BCRYPT_HASH_HANDLE hash_ = nullptr;
};

std::string digest_hex(BCRYPT_ALG_HANDLE algorithm, std::string_view data) {
  Hash hash(algorithm);
  hash.update(data);
  return hash.hex();
}

}  // namespace

std::string md5_hex(std::string_view data) {
  return digest_hex(md5(), data);
}
std::string sha1_hex(std::string_view data) {
  return digest_hex(sha1(), data);
}
std::string sha256_hex(std::string_view data) {
  return digest_hex(sha256(), data);
}
std::string sha512_hex(std::string_view data) {
  return digest_hex(sha512(), data);
}

std::string hmac_sha256_hex(std::string_view key, std::string_view data) {
  Hash hash(hmac_sha256(), key);
  hash.update(data);
  return hash.hex();
}

struct Sha512::State {
  Hash hash{sha512()};
};

Sha512::Sha512() : state_(std::make_unique<State>()) {}

Sha512::~Sha512() = default;

void Sha512::update(std::string_view data) {
  state_->hash.update(data);
}

// Finishing ends the hash, which was not created as reusable, so no update may follow.
std::string Sha512::hex() {
  return state_->hash.hex();
}

}  // namespace selvod::platform
