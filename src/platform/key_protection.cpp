/*
 * Wraps a secret in a labelled blob and unwraps it again. When a wrapping key is found, the secret
 * is sealed with AES-256-GCM under it; otherwise it is stored as it is behind the other header.
 * The header alone tells unprotect_secret which way to go, so the blob needs no outside record of
 * its form.
 */
#include "platform/key_protection.h"

#include "platform/aes_gcm.h"
#include "platform/secret_service.h"

namespace tesmoro::platform {

// Headers of the two forms, kProtectionOverhead bytes each; the sealed form also binds its header as
// associated data, so a blob cannot be relabelled from one form to the other.
constexpr std::string_view kPermissionHeader = "TMKEY1F:";  // header, secret
constexpr std::string_view kSealedHeader = "TMKEY1S:";      // header, nonce, ciphertext, tag
// Callers can rely on one overhead constant only while both headers have that length.
static_assert(kPermissionHeader.size() == kProtectionOverhead && kSealedHeader.size() == kProtectionOverhead);

std::expected<std::string, std::string> protect_secret(std::string_view secret) {
  WrappingKeyLookup wrapping = find_wrapping_key(true);
  // Both other states, missing and unavailable, lead to the form without encryption rather than to
  // an error.
  if (wrapping.state != WrappingKeyLookup::State::found)
    return std::string(kPermissionHeader).append(secret);
  // Each seal draws a new nonce, because GCM loses its protection if one repeats under the same
  // key.
  auto nonce = random_bytes(kGcmNonceBytes);
  if (!nonce) return std::unexpected(nonce.error());
  auto sealed = aes256gcm_seal(wrapping.key.view(), nonce->view(), secret, kSealedHeader);
  if (!sealed) return std::unexpected(sealed.error());
  return std::string(kSealedHeader).append(nonce->view()).append(*sealed);
}

static UnprotectFailure invalid(std::string text) { return {UnprotectFailure::Kind::invalid, std::move(text)}; }

std::expected<SecretBytes, UnprotectFailure> unprotect_secret(std::string_view blob) {
  if (blob.starts_with(kPermissionHeader)) return SecretBytes(std::string(blob.substr(kPermissionHeader.size())));
  // The shortest sealed blob is 8 + 12 + 16 = 36 bytes, with an empty secret. The check also keeps
  // the slices below within the blob.
  if (!blob.starts_with(kSealedHeader) || blob.size() < kSealedHeader.size() + kGcmNonceBytes + kGcmTagBytes)
    return std::unexpected(invalid("not a protected key"));
  WrappingKeyLookup wrapping = find_wrapping_key(false);
  switch (wrapping.state) {
    case WrappingKeyLookup::State::found:
      break;
    case WrappingKeyLookup::State::missing:
      return std::unexpected(invalid("the Secret Service no longer holds the protecting key"));
    // Kept apart from invalid so the caller can tell a service that did not answer from a blob
    // that cannot be opened.
    case WrappingKeyLookup::State::unavailable:
      return std::unexpected(UnprotectFailure{UnprotectFailure::Kind::unavailable,
                                              "the Secret Service did not answer: " + wrapping.why});
  }
  std::string_view body = blob.substr(kSealedHeader.size());
  auto opened = aes256gcm_open(wrapping.key.view(), body.substr(0, kGcmNonceBytes), body.substr(kGcmNonceBytes),
                               kSealedHeader);
  // A changed header, nonce, ciphertext or tag and a different wrapping key all end here alike.
  if (!opened) return std::unexpected(invalid("the protected key does not open"));
  return std::move(*opened);
}

}  // namespace tesmoro::platform
