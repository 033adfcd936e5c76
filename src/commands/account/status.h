#pragma once
// Whether a user is signed in, as whom, and with which service address.

#include "bridge/json.h"
#include "commands/account/account_state.h"

namespace tesmoro::commands {

// {loggedIn, email, username, apiBaseUrl, emailVerified?} in this order. apiBaseUrl is the address requests go
// to: the session's own while signed in, else the address in effect. Never fails.
bridge::OrderedJson account_status(AccountState& state);

}  // namespace tesmoro::commands
