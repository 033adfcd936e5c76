#pragma once
// Standard base64 (RFC 4648 alphabet, "=" padding, no line breaks). Decoding is strict: every character must
// be of the alphabet, padding must be present and canonical and the unused bits of the last character zero,
// so one byte string has exactly one accepted text.

#include <optional>
#include <string>
#include <string_view>

namespace tesmoro::bridge {

std::string base64_encode(std::string_view bytes);
// The decoded bytes, or nullopt for any text that is not the canonical encoding of some bytes.
[[nodiscard]] std::optional<std::string> base64_decode(std::string_view text);

}  // namespace tesmoro::bridge
