/*
 * Writes JSON values as compact text and turns arbitrary bytes into valid UTF-8. utf8_lossy walks
 * its input with utf8_sequence, copying each valid sequence and putting one U+FFFD in place of
 * each ill-formed stretch.
 */
#include "bridge/json.h"

#include "bridge/utf8_sequence.h"

namespace tesmoro::bridge {

std::string write_json(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string write_json(const OrderedJson& value) {
  return value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

namespace {
constexpr char kReplacement[] = "\xEF\xBF\xBD";

}  // namespace

// i must be below s.size(), as the first byte is read unchecked.
std::size_t utf8_sequence(std::string_view s, std::size_t i, std::size_t& ill_formed_len) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  ill_formed_len = 1;
  if (c < 0x80) return 1;
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    // The narrower second-byte ranges shut out overlong forms (E0, F0), surrogates (ED) and code
    // points above U+10FFFF (F4).
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) {
      ill_formed_len = k;
      return 0;
    }
    unsigned char n = b(i + k);
    unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (n < l || n > h) {
      // The byte that breaks the sequence is not counted, so it is read again as a possible start:
      // E2 82 41 gives 2, hence one U+FFFD and then 'A'.
      ill_formed_len = k;
      return 0;
    }
  }
  return need + 1;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t bad = 0;
    std::size_t n = utf8_sequence(bytes, i, bad);
    if (n) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      out.append(kReplacement);
      i += bad;
    }
  }
  return out;
}

}  // namespace tesmoro::bridge
