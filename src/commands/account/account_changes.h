#pragma once
// Changing the account password, which re-encrypts the synced data under a key from the new password in the
// same request, and deleting the account. The service checks the passwords; the device never does.

#include <expected>
#include <string>

#include "bridge/argument_reader.h"
#include "bridge/json.h"
#include "commands/account/account_state.h"

namespace tesmoro::commands {

inline constexpr const char* kDeleteSessionExpiredText = "Session expired. Sign in again to delete your account.";

struct ChangePasswordArgs {
  std::string currentPassword;
  std::string newPassword;
  bridge::Json preferences;
};

struct AccountDeleteArgs {
  std::string password;
};

// {"ok": true} once the service took the new password and blob and the session holds the new token, salt and
// key; {"error"} (with "loggedOut" after a revoked token) otherwise. Nothing is sent while hosts.json or the
// secret store cannot be read, or while the account's copy could not be decrypted here. Rejected only when the
// key cannot be derived from the salt the service answered (the password has changed on the service by then).
[[nodiscard]] std::expected<bridge::Json, std::string> account_change_password(AccountState& state,
                                                                              const ChangePasswordArgs& args);

// {"ok": true} once the service deleted the account (the device is then signed out; its local data stays);
// {"error"} otherwise, with "loggedOut" when the service had revoked the token: the account may still exist,
// and this device is signed out.
bridge::Json account_delete_account(AccountState& state, const AccountDeleteArgs& args);

}  // namespace tesmoro::commands

namespace tesmoro::bridge {
template <>
struct RecordDef<commands::ChangePasswordArgs> {
  using A = commands::ChangePasswordArgs;
  static constexpr std::string_view name = "ChangePasswordArgs";
  static constexpr auto fields = std::make_tuple(field("currentPassword", &A::currentPassword),
                                                 field("newPassword", &A::newPassword),
                                                 field("preferences", &A::preferences));
};
template <>
struct RecordDef<commands::AccountDeleteArgs> {
  using A = commands::AccountDeleteArgs;
  static constexpr std::string_view name = "DeleteArgs";
  static constexpr auto fields = std::make_tuple(field("password", &A::password));
};
}  // namespace tesmoro::bridge
