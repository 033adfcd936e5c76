#pragma once
// Signing out: the service is told (its answer does not matter) and the session is forgotten here.

#include "bridge/call.h"
#include "bridge/json.h"
#include "commands/account/account_state.h"
#include "lib/app.h"

namespace tesmoro::commands {

// Always {"ok": true}: the device is signed out whatever the service answered, or when it cannot be reached.
bridge::Json account_logout(AccountState& state);

void invoke_account_logout(App& app, bridge::Call& call);

}  // namespace tesmoro::commands
