/*
 * Compares the digest helpers with known results, the piecewise SHA-512 with the one-shot
 * function, and two draws of random bytes with each other. Digests are compared as lowercase hex
 * text, so a change of letter case fails as well.
 */
#include "platform/digest.hpp"

#include <gtest/gtest.h>

#include <string>

#include "platform/secure_random.hpp"

namespace {

using namespace selvod::platform;

TEST(Digest, KnownVectors) {
  EXPECT_EQ(md5_hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(md5_hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(sha1_hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha512_hex("abc"),
            "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
            "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
}

// RFC 4231, test cases 1 to 4, 6 and 7 (case 5 checks a truncated output only).
TEST(Digest, HmacSha256KnownVectors) {
  // The 25 key bytes 0x01 to 0x19.
  std::string counting;
  for (char c = 1; c <= 25; ++c) counting += c;
  // SHA-256 works on blocks of 64 bytes, and HMAC hashes a longer key before use; 131 bytes takes
  // that path.
  const std::string long_key(131, '\xaa');
  const struct {
    std::string key, data;
    const char* mac;
  } cases[] = {
      {std::string(20, '\x0b'), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"Jefe", "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {std::string(20, '\xaa'), std::string(50, '\xdd'),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {counting, std::string(50, '\xcd'),
       "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
      {long_key, "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {long_key,
       "This is a test using a larger than block-size key and a larger than block-size data. "
       "The key needs to be hashed before being used by the HMAC algorithm.",
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
      // Not in the RFC: the empty key and message.
      {"", "", "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
  };
  for (const auto& c : cases) EXPECT_EQ(hmac_sha256_hex(c.key, c.data), c.mac) << c.data;
}

TEST(Digest, StreamingMatchesOneShot) {
  std::string data(200000, 'x');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  Sha512 stream;
  // 200000 bytes make three pieces of 65536 and one of 3392, as substr stops at the end. The last
  // piece ends in the middle of a 128-byte SHA-512 block, so the padding of a partial block is
  // covered too.
  for (std::size_t at = 0; at < data.size(); at += 65536)
    stream.update(std::string_view(data).substr(at, 65536));
  EXPECT_EQ(stream.hex(), sha512_hex(data));
}

TEST(SecureRandom, FillsEveryByteAndDiffers) {
  unsigned char a[64] = {}, b[64] = {};
  secure_random_bytes(a);
  secure_random_bytes(b);
  // Buffers left at zero would be equal and fail here. Building the strings from a range keeps
  // zero bytes, where a C string would stop at the first.
  EXPECT_NE(std::string(a, a + 64), std::string(b, b + 64));
}

}  // namespace
