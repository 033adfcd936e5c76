#pragma once
// A host's saved credentials: the compact JSON text of what the interface sent, in the secret store under the
// host id. The entry names the store's other owners use are refused as host ids.

#include <expected>
#include <string>
#include <string_view>

#include "bridge/json.h"

namespace tesmoro::commands {

// True for the store entries of the AI keys, the account session and the account's sync marker, which no host
// id may name.
bool is_reserved_host_id(std::string_view id);

// The stored value, or null when there is none. Errors: "parse creds for {id}: {e}", a reserved id, the store's
// failure text when it cannot be read (never null then: that would read as "nothing stored").
[[nodiscard]] std::expected<bridge::Json, std::string> creds_get(const std::string& id);

// Stores `cred` under the id. Errors: "serialize creds for {id}: {e}", a reserved id, the store's failure text.
[[nodiscard]] std::expected<void, std::string> creds_set(const std::string& id, const bridge::Json& cred);

}  // namespace tesmoro::commands
