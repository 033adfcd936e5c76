/*
 * Converts the sync marker to and from JSON text and merges local records with pulled ones by
 * fingerprint, the SHA-256 hex of a record's JSON. The marker keeps fingerprints, not the records
 * themselves. The prints of a parsed marker go into merge_records as `last`, and the prints it
 * returns belong in the next marker.
 */
#include "commands/account/sync_marker.h"

#include <set>

#include "commands/account/sync_blob.h"

namespace tesmoro::commands {

using bridge::Json;

// On false, `out` may already hold some prints, so the caller must drop the whole marker.
static bool read_prints(const Json& marker, const char* key, Prints& out) {
  auto it = marker.find(key);
  if (it == marker.end() || !it->is_object()) return false;
  for (auto& [id, print] : it->items()) {
    if (!print.is_string()) return false;
    out.emplace(id, print.get<std::string>());
  }
  return true;
}

std::optional<SyncMarker> parse_sync_marker(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  Json value = Json::parse(*text, nullptr, false);
  // Malformed text ends here too: with exceptions off, the parser returns a discarded value, which
  // is no object.
  if (!value.is_object()) return std::nullopt;
  auto account = value.find("account");
  if (account == value.end() || !account->is_string()) return std::nullopt;
  SyncMarker marker{account->get<std::string>(), {}, {}, {}};
  if (!read_prints(value, "hosts", marker.hosts) || !read_prints(value, "creds", marker.creds) ||
      !read_prints(value, "aiKeys", marker.aiKeys))
    return std::nullopt;
  return marker;
}

std::string write_sync_marker(const SyncMarker& marker) {
  return bridge::write_json(
      Json{{"account", marker.account}, {"aiKeys", marker.aiKeys}, {"creds", marker.creds}, {"hosts", marker.hosts}});
}

Prints prints_of(const Records& records) {
  Prints out;
  for (const auto& [id, record] : records) out.emplace(id, sha256_hex_of_json(record));
  return out;
}

template <class M>
static const typename M::mapped_type* find_in(const M& map, const std::string& key) {
  auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

MergedRecords merge_records(const Records& local, const Records& pulled, const Prints& last) {
  std::set<std::string> ids;
  for (const auto* side : {&local, &pulled})
    for (const auto& [id, record] : *side) ids.insert(id);

  MergedRecords out;
  for (const std::string& id : ids) {
    const Json* mine = find_in(local, id);
    const Json* theirs = find_in(pulled, id);
    const std::string* seen = find_in(last, id);
    auto follow_pulled = [&] {
      // Unchanged here and gone from the pulled copy: leaving the id out of both maps is what
      // deletes it.
      if (!theirs) return;
      out.records.emplace(id, *theirs);
      out.prints.emplace(id, sha256_hex_of_json(*theirs));
    };
    if (mine) {
      // Example: with last print A, a local record still hashing to A gives way to the pulled one;
      // one hashing to C stays and keeps print A, so the next merge sees C against A and keeps it
      // again.
      if (seen && sha256_hex_of_json(*mine) == *seen) {
        follow_pulled();
        continue;
      }
      out.records.emplace(id, *mine);  // added or changed here
      if (seen) out.prints.emplace(id, *seen);
      continue;
    }
    // Absent here: the pulled copy holds. A record removed here and not yet pushed comes back, so a lost or
    // emptied hosts.json can never delete the account's copy.
    follow_pulled();
  }
  return out;
}

}  // namespace tesmoro::commands
