#pragma once
// A temporary home for the local stores, with no desktop session, and the test's own reading of the store's
// files with OpenSSL, independent of the code under test.

#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "platform/key_protection.h"
#include "support/temp_home.h"

namespace tesmoro::testing {

// The environment of a process without a desktop session: no session bus for the Secret Service.
inline std::map<std::string, std::optional<std::string>> no_desktop_session() {
  return {{"DBUS_SESSION_BUS_ADDRESS", std::nullopt}, {"XDG_RUNTIME_DIR", std::nullopt}};
}

// HOME set to a fresh folder for this process, and its application data folder.
class StoreHome {
 public:
  StoreHome()
      : home_env_("HOME", home_.path().c_str()),
        xdg_env_("XDG_DATA_HOME", nullptr),
        bus_env_("DBUS_SESSION_BUS_ADDRESS", nullptr),
        runtime_env_("XDG_RUNTIME_DIR", nullptr) {}

  const TempHome& home() const { return home_; }
  std::filesystem::path folder() const { return home_.path() / ".local/share/com.tesmoro.app"; }
  std::filesystem::path key_file() const { return folder() / "secure-store.key"; }
  std::filesystem::path data_file() const { return folder() / "secrets.enc"; }
  std::filesystem::path hosts_file() const { return folder() / "hosts.json"; }

  static std::optional<std::string> read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void write(const std::filesystem::path& p, const std::string& content) const {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }

  // The store key as the key file holds it (plain, or unprotected by the code under test).
  std::string store_key() const {
    std::string file = read(key_file()).value();
    if (file.size() == 32) return file;
    auto key = platform::unprotect_secret(file);
    return key ? std::string(key->view()) : std::string();
  }

  // The plaintext of the data file under the current store key, decrypted here with OpenSSL; nullopt when the
  // tag does not verify.
  std::optional<std::string> plaintext() const { return open_sealed(store_key(), read(data_file()).value()); }

  static std::optional<std::string> open_sealed(const std::string& key, const std::string& file) {
    if (file.size() < 28) return std::nullopt;
    const std::string nonce = file.substr(0, 12), tag = file.substr(file.size() - 16);
    const std::string ct = file.substr(12, file.size() - 28);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    std::string out(ct.size(), '\0');
    int len = 0, tail = 0;
    auto u = [](const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); };
    bool ok = EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, u(key), u(nonce)) == 1 &&
              EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &len, u(ct),
                                static_cast<int>(ct.size())) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, const_cast<char*>(tag.data())) == 1 &&
              EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + len, &tail) == 1;
    EVP_CIPHER_CTX_free(ctx);
    return ok ? std::optional<std::string>(out) : std::nullopt;
  }

  // A data file sealed here with OpenSSL: nonce, ciphertext, tag.
  static std::string seal(const std::string& key, const std::string& plaintext) {
    const std::string nonce = "0123456789ab";
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    std::string ct(plaintext.size(), '\0'), tag(16, '\0');
    int len = 0, tail = 0;
    auto u = [](const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); };
    EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, u(key), u(nonce));
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(ct.data()), &len, u(plaintext),
                      static_cast<int>(plaintext.size()));
    EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(ct.data()) + len, &tail);
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag.data());
    EVP_CIPHER_CTX_free(ctx);
    return nonce + ct + tag;
  }

 private:
  TempHome home_;
  ScopedEnv home_env_, xdg_env_, bus_env_, runtime_env_;
};

}  // namespace tesmoro::testing
