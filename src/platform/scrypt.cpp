/*
 * Derives key bytes from a password by handing OpenSSL's SCRYPT a parameter list and letting it
 * fill a SecretBytes buffer. The fetched algorithm and its context are freed on every return path,
 * and failures are turned into text from OpenSSL's error queue.
 */
#include "platform/scrypt.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <memory>

namespace tesmoro::platform {

namespace {
struct KdfFree {
  void operator()(EVP_KDF* k) const { EVP_KDF_free(k); }
};
struct KdfCtxFree {
  void operator()(EVP_KDF_CTX* c) const { EVP_KDF_CTX_free(c); }
};

std::string openssl_error(const char* what) {
  // Takes the oldest queued error and then empties the queue, so that a later failure on this
  // thread is not reported with a leftover one. With nothing queued, the text is `what` alone.
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return what;
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return std::string(what) + ": " + text;
}
}  // namespace

std::expected<SecretBytes, std::string> scrypt_derive(std::string_view password, std::string_view salt,
                                                      ScryptCost cost, std::size_t length) {
  std::unique_ptr<EVP_KDF, KdfFree> kdf(EVP_KDF_fetch(nullptr, "SCRYPT", nullptr));
  if (!kdf) return std::unexpected(openssl_error("scrypt is not available"));
  std::unique_ptr<EVP_KDF_CTX, KdfCtxFree> ctx(EVP_KDF_CTX_new(kdf.get()));
  if (!ctx) return std::unexpected(openssl_error("scrypt context"));
  // OSSL_PARAM takes non-const pointers but only reads through them here.
  std::string pass(password), salt_bytes(salt);
  // The parameters hold pointers to these locals and to the two strings above, so all of them must
  // stay alive and unmoved until EVP_KDF_derive returns.
  std::uint64_t n = cost.n;
  std::uint32_t r = cost.r, p = cost.p;
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD, pass.data(), pass.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, salt_bytes.data(), salt_bytes.size()),
      OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_SCRYPT_N, &n),
      OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_SCRYPT_R, &r),
      OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_SCRYPT_P, &p),
      OSSL_PARAM_construct_end(),
  };
  SecretBytes out(length);
  const int ok = EVP_KDF_derive(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), length, params);
  SecretBytes wipe_pass(std::move(pass));
  if (ok != 1) return std::unexpected(openssl_error("scrypt"));
  return out;
}

}  // namespace tesmoro::platform
