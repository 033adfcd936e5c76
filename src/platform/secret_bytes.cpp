/*
 * Overwrites the held bytes before dropping them, with OPENSSL_cleanse because a compiler may
 * leave out a plain memset of memory that is not read again.
 */
#include "platform/secret_bytes.h"

#include <openssl/crypto.h>

namespace tesmoro::platform {

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
  if (this != &other) {
    wipe();
    bytes_ = std::move(other.bytes_);
    other.wipe();
  }
  return *this;
}

void SecretBytes::wipe() {
  if (!bytes_.empty()) OPENSSL_cleanse(bytes_.data(), bytes_.size());
  bytes_.clear();
}

}  // namespace tesmoro::platform
