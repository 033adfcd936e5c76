#pragma once
// AES-256-GCM with a 12-byte nonce and a 16-byte tag, and the operating system's random source.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "platform/secret_bytes.h"

namespace tesmoro::platform {

inline constexpr std::size_t kAesKeyBytes = 32;   // AES-256
inline constexpr std::size_t kGcmNonceBytes = 12;  // the GCM standard nonce
inline constexpr std::size_t kGcmTagBytes = 16;    // the full tag

// `count` bytes from the operating system's random source; the error names what failed.
[[nodiscard]] std::expected<SecretBytes, std::string> random_bytes(std::size_t count);

// Ciphertext (as long as the plaintext) followed by the tag. `key` is kAesKeyBytes, `nonce` kGcmNonceBytes.
[[nodiscard]] std::expected<std::string, std::string> aes256gcm_seal(std::string_view key, std::string_view nonce,
                                                                     std::string_view plaintext,
                                                                     std::string_view aad = {});

// The plaintext of ciphertext-then-tag; an error when the tag does not verify or the input is shorter than a tag.
[[nodiscard]] std::expected<SecretBytes, std::string> aes256gcm_open(std::string_view key, std::string_view nonce,
                                                                     std::string_view sealed,
                                                                     std::string_view aad = {});

}  // namespace tesmoro::platform
