/*
 * Encodes through OpenSSL and decodes with its own strict loop. Decoding packs four six-bit
 * symbols into 24 bits and emits three bytes. A padded last group is finished after the loop,
 * where its spare bits must be zero.
 */
#include "host/gtk/base64.h"

#include <openssl/evp.h>

#include <cstdint>

namespace tesmoro::host {

std::string encode_base64(std::string_view bytes) {
  // One byte extra for the NUL that EVP_EncodeBlock writes, dropped by the resize: 4 bytes need 4
  // * (6 / 3) + 1 = 9, for 8 symbols.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

static int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

std::expected<std::string, std::string> decode_base64_strict(std::string_view text) {
  if (text.size() % 4 != 0) return std::unexpected("invalid base64: length is not a multiple of 4");
  std::size_t pad = 0;
  // Only the last two places may hold "="; one anywhere else fails in base64_value.
  if (!text.empty() && text.back() == '=') pad = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t acc = 0;
  for (std::size_t i = 0; i < text.size() - pad; ++i) {
    int v = base64_value(text[i]);
    if (v < 0) return std::unexpected("invalid base64: unexpected character");
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    if (i % 4 == 3) {
      out.push_back(static_cast<char>(acc >> 16));
      out.push_back(static_cast<char>(acc >> 8));
      out.push_back(static_cast<char>(acc));
      acc = 0;
    }
  }
  if (pad == 1) {
    // Three symbols: 18 bits, the last two must be zero.
    if (acc & 0x3) return std::unexpected("invalid base64: non-canonical padding");
    out.push_back(static_cast<char>(acc >> 10));
    out.push_back(static_cast<char>(acc >> 2));
  } else if (pad == 2) {
    // Two symbols give 12 bits, the last four spare: "QQ==" makes 0x410 and yields 0x41, while
    // "QR==" makes 0x411 and is refused.
    if (acc & 0xf) return std::unexpected("invalid base64: non-canonical padding");
    out.push_back(static_cast<char>(acc >> 4));
  }
  return out;
}

}  // namespace tesmoro::host
