#pragma once
// E-mail verification: sending the code the service mailed, and asking for a new one.

#include <string>

#include "bridge/argument_reader.h"
#include "bridge/json.h"
#include "commands/account/account_state.h"

namespace tesmoro::commands {

struct VerifyArgs {
  std::string code;  // sent exactly as received
};

inline constexpr const char* kSessionExpiredText = "Session expired. Please sign in again.";

// {"ok": true} or {"error": text}; after a refused token also "loggedOut": true (and the device is signed out,
// unless a newer session replaced the one that made the request).
bridge::Json account_verify_email(AccountState& state, const VerifyArgs& args);
bridge::Json account_resend_verification(AccountState& state);

}  // namespace tesmoro::commands

namespace tesmoro::bridge {
template <>
struct RecordDef<commands::VerifyArgs> {
  using A = commands::VerifyArgs;
  static constexpr std::string_view name = "VerifyArgs";
  static constexpr auto fields = std::make_tuple(field("code", &A::code));
};
}  // namespace tesmoro::bridge
