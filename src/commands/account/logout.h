#pragma once
// Signing out: the service is told (its answer does not matter) and the session is forgotten here.

#include "bridge/json.h"
#include "commands/account/account_state.h"

namespace tesmoro::commands {

// Always {"ok": true}: the device is signed out whatever the service answered, or when it cannot be reached.
bridge::Json account_logout(AccountState& state);

}  // namespace tesmoro::commands
