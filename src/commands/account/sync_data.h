#pragma once
// Moving the sync data between the local stores and the account. The sync data is one object:
//   {"aiKeys": provider → key, "creds": host id → credentials record, "hosts": hosts.json's list,
//    "preferences": what the interface handed in}
// Each routine does its local work in one go under the sync lock (then the hosts file lock, then one batch
// operation of the secret store), and is never called with a request to the account service in flight.

#include <expected>
#include <string>

#include "bridge/json.h"

namespace tesmoro::commands {

// The local stores' sync data with `preferences`: every host of hosts.json as stored, the credentials of those
// hosts that hold a password or passphrase (not null), and the AI keys. Errors: hosts.json exists but cannot
// be read or holds no list (its read error), or the secret store cannot be read: an upload built from them
// would replace the account's copy with less than this device holds.
[[nodiscard]] std::expected<bridge::Json, std::string> collect_sync_data(const bridge::Json& preferences);

// Marks every record of `data`, which the account `account` now holds, as exchanged. Failures are ignored: a
// record left unmarked only counts as changed here and is uploaded again.
void mark_sync_exchanged(const std::string& account, const bridge::Json& data);

// Applies data pulled from `account` and answers its preferences ({} when it has none). Data that is no
// object changes nothing. When the local data belongs to another account it is replaced by the pulled copy;
// otherwise the pulled copy replaces every local record except those added, changed or removed here since the
// last exchange, which stay as they are. Pulled secrets in host records are dropped, and credentials under
// reserved ids are skipped. Errors (nothing changed): hosts.json exists but cannot be read or holds no list,
// the secret store cannot be read, or a write failed.
[[nodiscard]] std::expected<bridge::Json, std::string> apply_sync_data(const std::string& account,
                                                                      const bridge::Json& data);

}  // namespace tesmoro::commands
