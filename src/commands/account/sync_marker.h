#pragma once
// What this device last exchanged with the account, so that a pull can tell the records changed here since
// then (kept, and uploaded by the next push) from those that should follow the account's copy. Kept in the
// secret store entry "__account_sync__" as compact JSON:
//   {"account": user id, "aiKeys": {provider: fp}, "creds": {host id: fp}, "hosts": {host id: fp}}
// where fp is the fingerprint of the record as this device held it after the last pull or push.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/json.h"

namespace tesmoro::commands {

inline constexpr std::string_view kSyncMarkerEntry = "__account_sync__";

using Prints = std::map<std::string, std::string>;          // record id → fingerprint
using Records = std::map<std::string, bridge::Json>;        // record id → record

struct SyncMarker {
  std::string account;  // the user id the local data belongs to
  Prints hosts, creds, aiKeys;
};

// The marker a stored text holds; nullopt for no text or one that is not a marker of ours.
std::optional<SyncMarker> parse_sync_marker(const std::optional<std::string>& text);
std::string write_sync_marker(const SyncMarker& marker);

// The fingerprint of every record.
Prints prints_of(const Records& records);

struct MergedRecords {
  Records records;
  Prints prints;
};

// Merge of one kind of record by id. A local record added or changed since `last` (the marker's prints) is
// kept, and keeps its old print, so it counts as changed until it is pushed. Every other id follows `pulled`:
// taken from it when there, gone when not.
MergedRecords merge_records(const Records& local, const Records& pulled, const Prints& last);

}  // namespace tesmoro::commands
