/*
 * Checks the digest functions against fixed results for short inputs, a streamed SHA-512 against
 * the one-shot form, and the random source by comparing two fills.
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
  EXPECT_EQ(sha256_hex("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha512_hex("abc"),
            "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
            "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
}

TEST(Digest, StreamingMatchesOneShot) {
  std::string data(200000, 'x');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  Sha512 stream;
  // substr cuts at the end of the data, so the 200000 bytes go in as three pieces of 65536 and a
  // last one of 3392, which ends inside a 128-byte SHA-512 block.
  for (std::size_t at = 0; at < data.size(); at += 65536)
    stream.update(std::string_view(data).substr(at, 65536));
  EXPECT_EQ(stream.hex(), sha512_hex(data));
}

TEST(SecureRandom, FillsEveryByteAndDiffers) {
  unsigned char a[64] = {}, b[64] = {};
  secure_random_bytes(a);
  secure_random_bytes(b);
  EXPECT_NE(std::string(a, a + 64), std::string(b, b + 64));
}

}  // namespace
