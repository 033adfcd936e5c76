#pragma once
// The data key of the encrypted sync, derived from the account password and the account's salt.

#include <expected>
#include <string>
#include <string_view>

namespace tesmoro::commands {

// scrypt (N = 2^14, r = 8, p = 1, 32 bytes) over the password's UTF-8 bytes and the hex-decoded salt (either
// case), as 64 lower-case hex digits. The error is the hex decoder's or the derivation's text. Blocks the
// calling thread for the derivation.
[[nodiscard]] std::expected<std::string, std::string> derive_data_key(std::string_view password,
                                                                      std::string_view kdf_salt_hex);

}  // namespace tesmoro::commands
