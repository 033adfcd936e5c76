#pragma once
// Per-user protection of a key kept in a file: the Linux counterpart of the desktop's per-user data protection.
//
// When a desktop Secret Service answers, the secret is sealed (AES-256-GCM) under a wrapping key that the
// Secret Service keeps for this user, so the file alone, copied or read by someone else, gives nothing away.
// Without one, the protected form marks the secret and leaves its protection to the file's own permissions
// (0600 in a 0700 folder). No key is built into the program. Either form is longer than the secret by at least
// kProtectionOverhead bytes, so a protected 32-byte key is never mistaken for a plain one.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "platform/secret_bytes.h"

namespace tesmoro::platform {

inline constexpr std::size_t kProtectionOverhead = 8;  // the smallest growth: the form's header

// The protected form of `secret`. Blocks at most about two seconds on the Secret Service; falls back to the
// file-permission form when it does not answer. Call under the lock of the file the result is written to.
[[nodiscard]] std::expected<std::string, std::string> protect_secret(std::string_view secret);

struct UnprotectFailure {
  // invalid: the blob is not a protected form of ours or no longer opens (its wrapping key is gone);
  // unavailable: the Secret Service that holds its wrapping key does not answer now, try again later.
  enum class Kind { invalid, unavailable };
  Kind kind;
  std::string text;
};

// The secret a protected form holds. Blocks at most about two seconds on the Secret Service.
[[nodiscard]] std::expected<SecretBytes, UnprotectFailure> unprotect_secret(std::string_view blob);

}  // namespace tesmoro::platform
