#pragma once
// Pull and push: the account's encrypted copy of the hosts, credentials, AI keys and preferences, and this
// device's. The session's version names the copy the device last downloaded or uploaded.

#include "bridge/argument_reader.h"
#include "bridge/json.h"
#include "commands/account/account_state.h"

namespace tesmoro::commands {

inline constexpr const char* kSyncSessionExpiredText = "session expired";
inline constexpr const char* kUndecryptableText = "Could not decrypt your data (wrong password or corrupted blob)";
inline constexpr const char* kSyncBlockedText =
    "Not uploaded: the account's data could not be decrypted on this device. Pull again first.";

struct PushArgs {
  bridge::Json preferences;
};

// {"ok": true, "preferences"} after applying the account's copy; with "unchanged" or "empty" when there was
// nothing to apply; {"error"} (and "loggedOut" when the service refused the session) otherwise.
bridge::Json account_pull(AccountState& state);

// {"ok": true, "version"} after an upload, with "unchanged" when the data is what this process last uploaded;
// {"error"} (and "loggedOut") otherwise. Nothing is sent while hosts.json or the secret store cannot be read,
// or while the account's copy could not be decrypted here.
bridge::Json account_push(AccountState& state, const PushArgs& args);

// The "version" member of a reply as a signed 64-bit integer; nullopt when absent, no integer or out of range.
std::optional<std::int64_t> reply_version(const bridge::Json& body);

}  // namespace tesmoro::commands

namespace tesmoro::bridge {
template <>
struct RecordDef<commands::PushArgs> {
  using A = commands::PushArgs;
  static constexpr std::string_view name = "PushArgs";
  static constexpr auto fields = std::make_tuple(field("preferences", &A::preferences));
};
}  // namespace tesmoro::bridge
