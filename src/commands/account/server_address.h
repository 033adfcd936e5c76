#pragma once
// Pointing the client at another account service, by writing account-config.json while signed out.

#include <string>

#include "bridge/argument_reader.h"
#include "bridge/json.h"
#include "commands/account/account_state.h"

namespace tesmoro::commands {

struct SetApiBaseArgs {
  std::string url;
};

// {"ok": true, "apiBaseUrl": the address in effect after the write} or {"error": text}. A failed write is not
// an error: the reply then shows the unchanged address.
bridge::Json account_set_api_base_url(AccountState& state, const SetApiBaseArgs& args);

}  // namespace tesmoro::commands

namespace tesmoro::bridge {
template <>
struct RecordDef<commands::SetApiBaseArgs> {
  using A = commands::SetApiBaseArgs;
  static constexpr std::string_view name = "SetApiBaseArgs";
  static constexpr auto fields = std::make_tuple(field("url", &A::url));
};
}  // namespace tesmoro::bridge
