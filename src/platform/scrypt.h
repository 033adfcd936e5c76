#pragma once
// The scrypt key derivation (RFC 7914) through OpenSSL's EVP_KDF "SCRYPT".

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "platform/secret_bytes.h"

namespace tesmoro::platform {

struct ScryptCost {
  std::uint64_t n;  // CPU/memory cost, a power of two
  std::uint32_t r;  // block size
  std::uint32_t p;  // parallelism
};

// `length` bytes derived from the password and salt; the error is OpenSSL's description. Blocks the calling
// thread for the derivation (about 16 MiB and tens of milliseconds at n = 2^14, r = 8).
[[nodiscard]] std::expected<SecretBytes, std::string> scrypt_derive(std::string_view password,
                                                                    std::string_view salt, ScryptCost cost,
                                                                    std::size_t length);

}  // namespace tesmoro::platform
