#pragma once
// Standard base64 with padding. Decoding is strict: OpenSSL's decoders accept whitespace and non-canonical
// padding, which would let two different texts stand for one signature or body.

#include <expected>
#include <string>
#include <string_view>

namespace tesmoro::host {

std::string encode_base64(std::string_view bytes);
// The bytes, or a failure unless the text is canonical (no whitespace, no stray characters, zero pad bits).
[[nodiscard]] std::expected<std::string, std::string> decode_base64_strict(std::string_view text);

}  // namespace tesmoro::host
