/*
 * Encrypts and decrypts byte strings with AES-256-GCM through OpenSSL, and draws random bytes.
 * Both directions check the input sizes, get a keyed context from start with the associated data
 * already taken in, and then run the text through it. The sealed form is ciphertext followed by
 * the tag, so opening splits off the last 16 bytes before it decrypts. Failures come back as text.
 */
#include "platform/aes_gcm.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>
#include <memory>

namespace tesmoro::platform {

// One call of the cipher takes an int length; the store's files are far below this.
constexpr std::size_t kMaxCipherInput = INT_MAX - kGcmTagBytes;

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// Reports the earliest queued OpenSSL error and clears the rest, so a later failure on this thread
// does not pick up a stale one. With an empty queue the text is only the operation's name and
// "failed".
static std::string openssl_error(std::string_view what) {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (!code) return std::string(what) + " failed";
  char buf[256];
  ERR_error_string_n(code, buf, sizeof buf);
  return std::string(what) + ": " + buf;
}

static const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

std::expected<SecretBytes, std::string> random_bytes(std::size_t count) {
  SecretBytes out(count);
  // The count is checked before it is narrowed to the int that RAND_bytes takes.
  if (count > INT_MAX || RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1)
    return std::unexpected(openssl_error("random source"));
  return out;
}

// Starts an AES-256-GCM context for encryption or decryption with the key, the nonce and the associated data.
static std::expected<CipherCtx, std::string> start(bool encrypt, std::string_view key, std::string_view nonce,
                                                   std::string_view aad) {
  // OpenSSL gets bare pointers and reads the lengths the cipher implies, so a short key or nonce
  // would be read past its end.
  if (key.size() != kAesKeyBytes || nonce.size() != kGcmNonceBytes)
    return std::unexpected(std::string("AES-256-GCM: wrong key or nonce size"));
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return std::unexpected(openssl_error("AES-256-GCM"));
  int ok = encrypt ? EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(key), bytes(nonce))
                   : EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(key), bytes(nonce));
  if (ok != 1) return std::unexpected(openssl_error("AES-256-GCM"));
  int len = 0;
  // A null output buffer marks the input as associated data, which is authenticated but not
  // encrypted. It has to go in before the text.
  if (!aad.empty() && EVP_CipherUpdate(ctx.get(), nullptr, &len, bytes(aad), static_cast<int>(aad.size())) != 1)
    return std::unexpected(openssl_error("AES-256-GCM"));
  return ctx;
}

std::expected<std::string, std::string> aes256gcm_seal(std::string_view key, std::string_view nonce,
                                                       std::string_view plaintext, std::string_view aad) {
  if (plaintext.size() > kMaxCipherInput || aad.size() > kMaxCipherInput)
    return std::unexpected(std::string("AES-256-GCM: input too large"));
  auto ctx = start(true, key, nonce, aad);
  if (!ctx) return std::unexpected(ctx.error());
  // Room for both parts: 5 bytes of plaintext give 21 bytes, with the tag at offset 5.
  std::string out(plaintext.size() + kGcmTagBytes, '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  int len = 0, tail = 0;
  // GCM ciphertext is as long as its plaintext, so the final call adds no bytes, but the tag can
  // be read only after it.
  if (EVP_EncryptUpdate(ctx->get(), o, &len, bytes(plaintext), static_cast<int>(plaintext.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx->get(), o + len, &tail) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx->get(), EVP_CTRL_GCM_GET_TAG, kGcmTagBytes, o + plaintext.size()) != 1)
    return std::unexpected(openssl_error("AES-256-GCM encrypt"));
  return out;
}

std::expected<SecretBytes, std::string> aes256gcm_open(std::string_view key, std::string_view nonce,
                                                       std::string_view sealed, std::string_view aad) {
  if (sealed.size() < kGcmTagBytes) return std::unexpected(std::string("AES-256-GCM: input shorter than a tag"));
  if (sealed.size() > kMaxCipherInput + kGcmTagBytes || aad.size() > kMaxCipherInput)
    return std::unexpected(std::string("AES-256-GCM: input too large"));
  auto ctx = start(false, key, nonce, aad);
  if (!ctx) return std::unexpected(ctx.error());
  const std::size_t n = sealed.size() - kGcmTagBytes;
  std::string tag(sealed.substr(n));
  SecretBytes out(n);
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  int len = 0, tail = 0;
  // The tag must be set before the final call, which is the step that checks it. Until that
  // succeeds the bytes in out are unverified, so a failure returns none of them.
  if (EVP_DecryptUpdate(ctx->get(), o, &len, bytes(sealed), static_cast<int>(n)) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx->get(), EVP_CTRL_GCM_SET_TAG, kGcmTagBytes, tag.data()) != 1 ||
      EVP_DecryptFinal_ex(ctx->get(), o + len, &tail) != 1) {
    // The caller gets one fixed text, so the queue is emptied here to keep its entries out of a
    // later message.
    ERR_clear_error();
    return std::unexpected(std::string("AES-256-GCM: authentication failed"));
  }
  return out;
}

}  // namespace tesmoro::platform
