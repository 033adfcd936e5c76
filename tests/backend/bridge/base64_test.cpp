/*
 * Checks base64 encoding against known texts, decoding as its inverse, and the refusal of text
 * that is not in the one accepted form.
 */
#include "bridge/base64.h"

#include <gtest/gtest.h>

using namespace tesmoro::bridge;

namespace {

TEST(Base64, RoundTripsEveryLengthModuloThree) {
  EXPECT_EQ(base64_encode(""), "");
  EXPECT_EQ(base64_encode("a"), "YQ==");
  EXPECT_EQ(base64_encode("ab"), "YWI=");
  EXPECT_EQ(base64_encode("abc"), "YWJj");
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  // n runs 0, 37, 74 up to 222. As 37 leaves 1 when divided by 3, the lengths cycle through all
  // three padding cases.
  for (std::size_t n = 0; n <= all.size(); n += 37) EXPECT_EQ(base64_decode(base64_encode(all.substr(0, n))), all.substr(0, n));
}

TEST(Base64, DecodingRefusesEveryNonCanonicalText) {
  // "YR==" has the right length and padding but leaves nonzero bits after its one byte, where
  // "YQ==" has zeros.
  for (const char* bad : {"YQ", "YQ=", "YQ===", " YQ==", "YQ==\n", "YW I=", "YQ==YQ==", "YR==", "YWJ=", "Y===",
                          "YW-j", "YW_j", "=YWJ", "YW=j", "\xc3\xa9\xc3\xa9"}) {
    EXPECT_FALSE(base64_decode(bad)) << bad;
  }
  EXPECT_EQ(base64_decode(""), "");
}

}  // namespace
