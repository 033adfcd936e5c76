#pragma once
// The address of the collaboration WebSocket: the session's service address with the WebSocket scheme, then
// "/ws?token=" and the session's token.

#include <string>
#include <string_view>

#include "bridge/json.h"
#include "commands/account/account_state.h"

namespace tesmoro::commands {

// The token for a query: every byte outside the unreserved set (A-Z a-z 0-9 "-" "." "_" "~") as "%XX", so no
// token can end the parameter early or add another.
std::string escape_ws_token(std::string_view token);

// The address as a JSON text, or null when signed out.
bridge::Json account_ws_url(AccountState& state);

}  // namespace tesmoro::commands
