#pragma once
// Shared set-up of the SSH tests: a temporary HOME with the host key record under it, and a connect record
// for the fixture's sshd.

#include <memory>
#include <string>

#include "commands/ssh/session_commands.h"
#include "support/sshd_fixture.h"
#include "support/temp_home.h"

namespace tesmoro::testing {

// HOME and XDG_DATA_HOME point into a fresh folder for the life of the object.
struct SshTestHome {
  TempHome home;
  ScopedEnv home_env{"HOME", home.path().c_str()};
  ScopedEnv xdg_env{"XDG_DATA_HOME", nullptr};
  std::filesystem::path ssh_dir() const { return home.path() / ".ssh"; }
  std::filesystem::path known_hosts() const {
    return home.path() / ".local/share/com.tesmoro.app/known-host-keys.json";
  }
};

inline commands::ConnectArgs key_login(const SshdFixture& sshd, const std::string& id, const std::string& key_path,
                                       std::optional<std::string> passphrase = std::nullopt) {
  commands::ConnectArgs a;
  a.sessionId = id;
  a.host = "127.0.0.1";
  a.port = sshd.port();
  a.username = sshd.user();
  a.authType = "key";
  a.privateKeyPath = key_path;
  a.passphrase = std::move(passphrase);
  return a;
}

}  // namespace tesmoro::testing
