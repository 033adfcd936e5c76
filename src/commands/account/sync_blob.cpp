/*
 * Turns sync data into a sealed text and back. Both directions check the hex key through data_key
 * and convert between the cipher's order, ciphertext then tag, and the blob's order, nonce, tag,
 * ciphertext. Errors are passed on as texts, and a blob's contents are parsed only after its tag
 * has been verified.
 */
#include "commands/account/sync_blob.h"

#include <openssl/sha.h>

#include "bridge/base64.h"
#include "bridge/hex.h"
#include "commands/creds/json_text.h"
#include "platform/aes_gcm.h"

namespace tesmoro::commands {

using bridge::Json;

static constexpr std::size_t kSaltBytes = 16;
static constexpr std::size_t kHeaderBytes = platform::kGcmNonceBytes + platform::kGcmTagBytes;  // nonce ‖ tag

std::expected<std::string, std::string> compact_json_text(const Json& value) {
  return write_json_text(value, JsonLayout::compact);
}

std::string sha256_hex_of_json(const Json& value) {
  const std::string text = bridge::write_json(value);
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  return bridge::hex_encode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

std::expected<std::string, std::string> new_kdf_salt() {
  auto bytes = platform::random_bytes(kSaltBytes);
  if (!bytes) return std::unexpected(bytes.error());
  return bridge::hex_encode(bytes->view());
}

static std::expected<std::string, std::string> data_key(std::string_view enc_key_hex) {
  auto key = bridge::hex_decode(enc_key_hex);
  if (!key) return std::unexpected(key.error());
  // The length is counted after decoding: 64 hex digits make the 32 bytes required.
  if (key->size() != platform::kAesKeyBytes) return std::unexpected(std::string(kInvalidKeyLengthText));
  return key;
}

std::expected<std::string, std::string> encrypt_blob(const Json& data, std::string_view enc_key_hex) {
  auto key = data_key(enc_key_hex);
  if (!key) return std::unexpected(key.error());
  // Drawn anew for every blob, because GCM loses its protection when a nonce repeats under the
  // same key.
  auto nonce = platform::random_bytes(platform::kGcmNonceBytes);
  if (!nonce) return std::unexpected(nonce.error());
  auto text = compact_json_text(data);
  if (!text) return std::unexpected(text.error());
  auto sealed = platform::aes256gcm_seal(*key, nonce->view(), *text);  // ciphertext ‖ tag
  if (!sealed) return std::unexpected(sealed.error());
  // For the text "{}" the cipher returns 2 + 16 bytes, so n is 2 and the blob holds 12 + 16 + 2 =
  // 30 bytes before base64.
  const std::size_t n = sealed->size() - platform::kGcmTagBytes;
  std::string bytes(nonce->view());
  bytes.append(*sealed, n, platform::kGcmTagBytes).append(*sealed, 0, n);
  return bridge::base64_encode(bytes);
}

std::expected<Json, std::string> decrypt_blob(std::string_view blob, std::string_view enc_key_hex) {
  auto bytes = bridge::base64_decode(blob);
  if (!bytes) return std::unexpected(std::string(kInvalidBase64Text));
  // Guards the substr calls below, which would throw for a start beyond the end. Exactly 28 bytes
  // passes, as an empty ciphertext.
  if (bytes->size() < kHeaderBytes) return std::unexpected(std::string(kBlobTooShortText));
  auto key = data_key(enc_key_hex);
  if (!key) return std::unexpected(key.error());
  std::string_view all(*bytes);
  // Puts the tag back behind the ciphertext, the order aes256gcm_seal produced.
  std::string sealed(all.substr(kHeaderBytes));
  sealed.append(all.substr(platform::kGcmNonceBytes, platform::kGcmTagBytes));
  auto plain = platform::aes256gcm_open(*key, all.substr(0, platform::kGcmNonceBytes), sealed);
  if (!plain) return std::unexpected(std::string(kDecryptFailedText));
  return parse_json_text(plain->view());
}

}  // namespace tesmoro::commands
