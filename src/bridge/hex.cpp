/*
 * Turns bytes into lower-case hex text and back; decoding first proves every character a digit, so
 * the pass that pairs them needs no error path.
 */
#include "bridge/hex.h"

namespace tesmoro::bridge {

std::string hex_encode(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

static int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::expected<std::string, std::string> hex_decode(std::string_view text) {
  // Characters are checked before the length, so "abg" is reported for its 'g' at position 2, not
  // for its odd count.
  for (std::size_t i = 0; i < text.size(); ++i)
    if (digit_value(text[i]) < 0) {
      const unsigned char c = static_cast<unsigned char>(text[i]);
      std::string shown = c >= 0x20 && c < 0x7f ? std::string(1, text[i]) : "\\x" + hex_encode(text.substr(i, 1));
      return std::unexpected("Invalid character '" + shown + "' at position " + std::to_string(i));
    }
  if (text.size() % 2) return std::unexpected("Odd number of digits");
  std::string out;
  out.reserve(text.size() / 2);
  // The length is even here, so i + 1 stays in range; "af" gives 10 * 16 + 15 = 175.
  for (std::size_t i = 0; i < text.size(); i += 2)
    out.push_back(static_cast<char>(digit_value(text[i]) * 16 + digit_value(text[i + 1])));
  return out;
}

}  // namespace tesmoro::bridge
