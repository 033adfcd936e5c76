/*
 * Decodes the salt, runs scrypt and hex-encodes the result, stopping at the first step that fails.
 */
#include "commands/account/data_key.h"

#include "bridge/hex.h"
#include "platform/scrypt.h"

namespace tesmoro::commands {

// Changing a number here changes the key for the same password and salt, so blobs sealed earlier
// would no longer open.
static constexpr platform::ScryptCost kDataKeyCost{1u << 14, 8, 1};  // about 16 MiB per derivation
static constexpr std::size_t kDataKeyBytes = 32;                     // AES-256

std::expected<std::string, std::string> derive_data_key(std::string_view password, std::string_view kdf_salt_hex) {
  auto salt = bridge::hex_decode(kdf_salt_hex);
  if (!salt) return std::unexpected(salt.error());
  auto key = platform::scrypt_derive(password, *salt, kDataKeyCost, kDataKeyBytes);
  if (!key) return std::unexpected(key.error());
  return bridge::hex_encode(key->view());
}

}  // namespace tesmoro::commands
