/*
 * Checks scrypt key derivation against published results, and hex decoding with its error texts.
 * The derived bytes are compared as lower-case hex.
 */
#include "platform/scrypt.h"

#include <gtest/gtest.h>

#include "bridge/hex.h"

using tesmoro::platform::scrypt_derive;

// The test vectors of RFC 7914, section 12.
TEST(Scrypt, MatchesTheRfcVectors) {
  // The cost holds N, r and p in that order; the second vector needs about 128 * 1024 * 8 bytes,
  // or 1 MiB, of working memory.
  struct Vector {
    const char* password;
    const char* salt;
    tesmoro::platform::ScryptCost cost;
    const char* key;
  };
  const Vector vectors[] = {
      {"", "", {16, 1, 1},
       "77d6576238657b203b19ca42c18a0497f16b4844e3074ae8dfdffa3fede21442fcd0069ded0948f8326a753a0fc81f17e8d3e0fb2e0d"
       "3628cf35e20c38d18906"},
      {"password", "NaCl", {1024, 8, 16},
       "fdbabe1c9d3472007856e7190d01e9fe7c6ad7cbc8237830e77376634b3731622eaf30d92e22a3886ff109279d9830dac727afb94a83e"
       "e6d8360cbdfa2cc0640"},
  };
  for (const Vector& v : vectors) {
    // 64 bytes give the 128 hex digits of each expected key.
    auto key = scrypt_derive(v.password, v.salt, v.cost, 64);
    ASSERT_TRUE(key) << key.error();
    EXPECT_EQ(tesmoro::bridge::hex_encode(key->view()), v.key);
  }
  EXPECT_FALSE(scrypt_derive("p", "s", {1000, 8, 1}, 32)) << "N must be a power of two";
}

TEST(Hex, DecodesEitherCaseAndNamesTheFault) {
  using tesmoro::bridge::hex_decode;
  // The explicit length is needed because the first byte is NUL, which would otherwise end the
  // string at once.
  EXPECT_EQ(hex_decode("00fFa0").value(), std::string("\x00\xff\xa0", 3));
  EXPECT_EQ(hex_decode("").value(), "");
  EXPECT_EQ(hex_decode("abc").error(), "Odd number of digits");
  // Positions count from zero, so the second character is at position 1.
  EXPECT_EQ(hex_decode("0g").error(), "Invalid character 'g' at position 1");
  EXPECT_EQ(hex_decode(std::string("0\n", 2)).error(), "Invalid character '\\x0a' at position 1");
}
