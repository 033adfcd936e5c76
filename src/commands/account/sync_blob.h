#pragma once
// The encrypted sync blob: standard base64 of nonce (12 bytes) ‖ GCM tag (16) ‖ AES-256-GCM ciphertext of the
// sync data's compact JSON text, under the 32-byte data key. The tag stands before the ciphertext (the secret
// store's files use the other order); every device of an account reads and writes this layout.

#include <expected>
#include <string>
#include <string_view>

#include "bridge/json.h"

namespace tesmoro::commands {

inline constexpr const char* kBlobTooShortText = "blob too short";
inline constexpr const char* kDecryptFailedText = "decrypt failed";
inline constexpr const char* kInvalidKeyLengthText = "Invalid Length";
inline constexpr const char* kInvalidBase64Text = "Invalid base64: not the canonical standard encoding";

// The text fingerprints and blobs are made of: no white space, members in ascending byte order at every level,
// integers as integers. Error: the writer's text for a text that is not UTF-8.
[[nodiscard]] std::expected<std::string, std::string> compact_json_text(const bridge::Json& value);

// 64 lower-case hex digits of the SHA-256 of the value's compact text (invalid UTF-8 replaced, so never fails).
std::string sha256_hex_of_json(const bridge::Json& value);

// 16 bytes from the operating system's random source as 32 lower-case hex digits; error: the source's text.
[[nodiscard]] std::expected<std::string, std::string> new_kdf_salt();

// The blob of `data` under a new random nonce. Errors: the hex decoder's text, kInvalidKeyLengthText, the
// writer's or the cipher's text.
[[nodiscard]] std::expected<std::string, std::string> encrypt_blob(const bridge::Json& data,
                                                                  std::string_view enc_key_hex);

// The JSON value inside a blob, checked in this order: kInvalidBase64Text, kBlobTooShortText, the hex
// decoder's text or kInvalidKeyLengthText, kDecryptFailedText, the JSON reader's text.
[[nodiscard]] std::expected<bridge::Json, std::string> decrypt_blob(std::string_view blob,
                                                                   std::string_view enc_key_hex);

}  // namespace tesmoro::commands
