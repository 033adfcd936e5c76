#pragma once
// Sign-in and registration: the credentials go to the account service; on success the data key is derived
// from the password and a new session, bound to the address used, replaces any previous one and is saved.

#include <optional>
#include <string>

#include "bridge/argument_reader.h"
#include "bridge/json.h"
#include "commands/account/account_state.h"

namespace tesmoro::commands {

struct LoginArgs {
  std::string email;  // an e-mail address or a user name, as typed
  std::string password;
};

struct RegisterArgs {
  std::string email;
  std::string password;
  std::optional<std::string> username;
};

// {"ok": true, "email", "username" (text or null)} or {"error": text}; never fails otherwise.
bridge::Json login_or_register(AccountState& state, const std::string& email, const std::string& password,
                               const std::optional<std::string>& username, bool registering);

bridge::Json account_login(AccountState& state, const LoginArgs& args);
bridge::Json account_register(AccountState& state, const RegisterArgs& args);

}  // namespace tesmoro::commands

namespace tesmoro::bridge {
template <>
struct RecordDef<commands::LoginArgs> {
  using A = commands::LoginArgs;
  static constexpr std::string_view name = "LoginArgs";
  static constexpr auto fields = std::make_tuple(field("email", &A::email), field("password", &A::password));
};
template <>
struct RecordDef<commands::RegisterArgs> {
  using A = commands::RegisterArgs;
  static constexpr std::string_view name = "RegisterArgs";
  static constexpr auto fields = std::make_tuple(field("email", &A::email), field("password", &A::password),
                                                 field("username", &A::username));
};
}  // namespace tesmoro::bridge
