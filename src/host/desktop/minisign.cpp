/*
 * Decides whether data carries a valid minisign signature by the given public key. verify_minisign
 * parses the key and signature texts, compares their key ids, then runs two Ed25519 checks with
 * the same key: one over the data or its digest, one over the signature plus the trusted comment.
 * The first step that fails returns its message, and success is returned only at the very end, so
 * a step added later must come before it.
 */
#include "host/desktop/minisign.h"

#include "bridge/base64.h"

#include <openssl/evp.h>

#include <memory>
#include <vector>

namespace tesmoro::host {

static constexpr std::size_t kKeyIdBytes = 8;
static constexpr std::size_t kPublicKeyBytes = 32;
static constexpr std::size_t kSignatureBytes = 64;
static constexpr std::size_t kMaxSignatureText = 8192;  // a .minisig is a few hundred bytes
static constexpr std::string_view kTrustedPrefix = "trusted comment: ";
static constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";

// The views point into text, which must outlive them. A final newline adds no empty line:
// "a\r\nb\n" gives "a" and "b", and an empty text gives none.
static std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

static bool ed25519_verify(EVP_PKEY* key, std::string_view signature, std::string_view message) {
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  // The digest argument is null because Ed25519 does its own hashing; it also needs the whole
  // message in one call.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key) != 1) return false;
  // OpenSSL returns 0 for a mismatch and may return a negative value for other errors, so only 1
  // counts as success.
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

static std::expected<std::string, std::string> blake2b512(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &n, EVP_blake2b512(), nullptr) != 1)
    return std::unexpected("BLAKE2b-512 is not available");
  return std::string(reinterpret_cast<char*>(digest), n);
}

std::expected<void, std::string> verify_minisign(std::string_view data, std::string_view signature_text,
                                                 std::string_view public_key_text) {
  auto key_lines = lines_of(public_key_text);
  if (key_lines.size() < 2 || !key_lines[0].starts_with(kUntrustedPrefix))
    return std::unexpected("The update public key is not a minisign public key");
  auto key = bridge::base64_decode(key_lines[1]);
  // The decoded line is two algorithm letters, an 8-byte key id and a 32-byte key, 42 bytes in
  // all; the signature line is laid out alike with 64 bytes at the end, making 74.
  if (!key || key->size() != 2 + kKeyIdBytes + kPublicKeyBytes || key->substr(0, 2) != "Ed")
    return std::unexpected("The update public key is not a minisign public key");

  if (signature_text.size() > kMaxSignatureText) return std::unexpected("The update signature is too long");
  auto sig_lines = lines_of(signature_text);
  if (sig_lines.size() < 4 || !sig_lines[0].starts_with(kUntrustedPrefix) ||
      !sig_lines[2].starts_with(kTrustedPrefix))
    return std::unexpected("The update signature is not a minisign signature");
  auto sig = bridge::base64_decode(sig_lines[1]);
  auto global = bridge::base64_decode(sig_lines[3]);
  if (!sig || sig->size() != 2 + kKeyIdBytes + kSignatureBytes || !global || global->size() != kSignatureBytes)
    return std::unexpected("The update signature is not a minisign signature");
  const std::string algorithm = sig->substr(0, 2);
  if (algorithm != "ED" && algorithm != "Ed") return std::unexpected("The update signature uses an unknown algorithm");
  // The id only tells keys apart, so a wrong key gets its own message; whether the signature holds
  // is decided by the checks below.
  if (sig->substr(2, kKeyIdBytes) != key->substr(2, kKeyIdBytes))
    return std::unexpected("The update was signed with a different key");

  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(EVP_PKEY_new_raw_public_key(
      EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key->data() + 2 + kKeyIdBytes),
      kPublicKeyBytes));
  if (!pkey) return std::unexpected("The update public key is not a valid Ed25519 key");

  std::string signed_message;
  if (algorithm == "ED") {
    auto digest = blake2b512(data);
    if (!digest) return std::unexpected(digest.error());
    signed_message = std::move(*digest);
  } else {
    signed_message = std::string(data);
  }
  const std::string_view signature = std::string_view(*sig).substr(2 + kKeyIdBytes);
  if (!ed25519_verify(pkey.get(), signature, signed_message))
    return std::unexpected("The update signature does not match the package");
  // The trusted comment is signed together with the signature, so it cannot be swapped.
  std::string global_message = std::string(signature) + std::string(sig_lines[2].substr(kTrustedPrefix.size()));
  // The second message is the 64 raw signature bytes followed by the comment without its prefix:
  // "trusted comment: v1" gives 66 bytes. lines_of has already removed a trailing CR, which would
  // otherwise change the message.
  if (!ed25519_verify(pkey.get(), *global, global_message))
    return std::unexpected("The update signature's trusted comment does not match");
  return {};
}

}  // namespace tesmoro::host
