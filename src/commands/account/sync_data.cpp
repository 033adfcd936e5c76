#include "commands/account/sync_data.h"

#include <set>
#include <variant>

#include "commands/account/sync_blob.h"
#include "commands/account/sync_marker.h"
#include "commands/aikeys/ai_keys.h"
#include "commands/creds/creds_commands.h"
#include "commands/creds/hosts.h"
#include "commands/creds/secret_store.h"
#include "commands/creds/string_map.h"
#include "runtime/fifo_mutex.h"

namespace tesmoro::commands {

using bridge::Json;

// Pulls, pushes and password changes of this process do their local work one at a time, so a pull's merge
// never interleaves with another sync's read of the same stores.
static runtime::FifoMutex<std::monostate>& sync_lock() {
  static runtime::FifoMutex<std::monostate> lock;
  return lock;
}

// hosts.json's list, with the hosts file lock held for the caller's whole local step.
struct LocalHosts {
  std::string path;
  HostsFileLock held;
  Json list;
};

static std::expected<LocalHosts, std::string> lock_and_read_hosts() {
  auto path = hosts_file_path();
  if (!path) return std::unexpected(path.error());
  auto held = HostsFileLock::acquire(path->substr(0, path->find_last_of('/')));
  if (!held) return std::unexpected("lock hosts.json: " + held.error());
  auto list = read_hosts_file(*path, *held);
  if (!list) return std::unexpected(list.error());
  // Any other value would sync as an empty list and take the account's hosts with it.
  if (!list->is_array()) return std::unexpected(std::string("read hosts.json: the file holds no list of hosts"));
  return LocalHosts{std::move(*path), std::move(*held), std::move(*list)};
}

static const std::string* text_id(const Json& host) {
  if (!host.is_object()) return nullptr;
  auto id = host.find("id");
  return id != host.end() && id->is_string() ? &id->get_ref<const std::string&>() : nullptr;
}

// Hosts by id, the first of a repeated id.
static Records host_records(const Json& list) {
  Records out;
  for (const Json& host : list)
    if (const std::string* id = text_id(host)) out.emplace(*id, host);
  return out;
}

// A credentials record that syncs: an object with a password, or else a passphrase, present and not null.
static bool syncable_creds(const Json& value) {
  if (!value.is_object()) return false;
  for (const char* key : {"password", "passphrase"})
    if (auto it = value.find(key); it != value.end() && !it->is_null()) return true;
  return false;
}

// The syncable credentials of the listed hosts, as the store holds them.
static Records local_creds(const Records& hosts, const StringMap& entries) {
  Records out;
  for (const auto& [id, host] : hosts) {
    if (is_reserved_host_id(id)) continue;
    auto entry = entries.find(id);
    if (entry == entries.end()) continue;
    Json value = Json::parse(entry->second, nullptr, false);
    if (!value.is_discarded() && syncable_creds(value)) out.emplace(id, std::move(value));
  }
  return out;
}

static Records local_ai_keys(const StringMap& entries) {
  Records out;
  auto entry = entries.find(std::string(kAiKeysEntry));
  if (entry == entries.end()) return out;
  for (auto& [provider, key] : parse_string_map(entry->second).value_or(StringMap())) out.emplace(provider, key);
  return out;
}

static Json object_of(const Records& records) {
  Json out = Json::object();
  for (const auto& [id, record] : records) out[id] = record;
  return out;
}

std::expected<Json, std::string> collect_sync_data(const Json& preferences) {
  auto guard = sync_lock().lock();
  auto hosts = lock_and_read_hosts();
  if (!hosts) return std::unexpected(hosts.error());
  auto entries = secure_store_entries(kStoreService);
  if (!entries) return std::unexpected(entries.error());
  return Json{{"aiKeys", object_of(local_ai_keys(*entries))},
              {"creds", object_of(local_creds(host_records(hosts->list), *entries))},
              {"hosts", hosts->list},
              {"preferences", preferences}};
}

static Records members_of(const Json& data, const char* key) {
  Records out;
  auto it = data.find(key);
  if (it == data.end() || !it->is_object()) return out;
  for (auto& [id, value] : it->items()) out.emplace(id, value);
  return out;
}

void mark_sync_exchanged(const std::string& account, const Json& data) {
  if (!data.is_object()) return;
  SyncMarker marker{account, {}, {}, {}};
  if (auto hosts = data.find("hosts"); hosts != data.end() && hosts->is_array())
    marker.hosts = prints_of(host_records(*hosts));
  marker.creds = prints_of(members_of(data, "creds"));
  marker.aiKeys = prints_of(members_of(data, "aiKeys"));
  const std::string text = write_sync_marker(marker);
  auto guard = sync_lock().lock();
  (void)secure_store_set(kStoreService, kSyncMarkerEntry, text);
}

// A pulled host as it is stored here: an object without its secrets (anything else becomes {}).
static Json without_secrets(const Json& host) {
  if (!host.is_object()) return Json::object();
  Json out = host;
  out.erase("password");
  out.erase("passphrase");
  return out;
}

// The pulled parts, each only when the data carries it with the right type.
struct Pulled {
  std::optional<Json> hosts;  // the stripped list
  std::optional<Records> creds, aiKeys;
};

static Pulled read_pulled(const Json& data) {
  Pulled out;
  if (auto hosts = data.find("hosts"); hosts != data.end() && hosts->is_array()) {
    out.hosts = Json::array();
    for (const Json& host : *hosts) out.hosts->push_back(without_secrets(host));
  }
  if (auto creds = data.find("creds"); creds != data.end() && creds->is_object()) {
    out.creds.emplace();
    for (auto& [id, value] : creds->items())
      if (!is_reserved_host_id(id) && syncable_creds(value)) out.creds->emplace(id, value);
  }
  if (auto keys = data.find("aiKeys"); keys != data.end() && keys->is_object()) {
    out.aiKeys.emplace();
    for (auto& [provider, key] : keys->items())
      if (key.is_string()) out.aiKeys->emplace(provider, key);
  }
  return out;
}

// The merged host list: the pulled order, each id once (a host kept from here in its place), then the hosts
// kept from here that the pulled list does not hold, in their local order.
static Json merged_host_list(const Json& pulled, const Json& local, const Records& merged) {
  Json out = Json::array();
  std::set<std::string> placed;
  for (const Json& host : pulled) {
    const std::string* id = text_id(host);
    if (!id) {
      out.push_back(host);
      continue;
    }
    auto it = merged.find(*id);
    if (it != merged.end() && placed.insert(*id).second) out.push_back(it->second);
  }
  for (const Json& host : local) {
    const std::string* id = text_id(host);
    if (!id) continue;
    auto it = merged.find(*id);
    if (it != merged.end() && placed.insert(*id).second) out.push_back(it->second);
  }
  return out;
}

struct Outcome {
  std::optional<Json> hosts;  // the list to write, when it changes
  SyncMarker marker;
};

// The whole local result of a pull, from what the stores hold now.
static Outcome merge_pull(const std::string& account, const Pulled& pulled, const Json& local_list,
                          StringMap& entries) {
  std::optional<std::string> marker_text;
  if (auto it = entries.find(std::string(kSyncMarkerEntry)); it != entries.end()) marker_text = it->second;
  const auto last = parse_sync_marker(marker_text);
  // Data of another account is replaced, so it is never uploaded into this one.
  const bool replace = last && last->account != account;
  const SyncMarker before = last && !replace ? *last : SyncMarker{};
  const Records hosts = host_records(local_list);
  const Records creds = local_creds(hosts, entries);
  const Records keys = local_ai_keys(entries);
  Outcome out{std::nullopt, SyncMarker{account, before.hosts, before.creds, before.aiKeys}};

  auto merge = [&](const Records& local, const std::optional<Records>& theirs, const Prints& seen, Prints& prints) {
    if (replace) {
      Records taken = theirs.value_or(Records());
      prints = prints_of(taken);
      return taken;
    }
    if (!theirs) return local;
    MergedRecords merged = merge_records(local, *theirs, seen);
    prints = std::move(merged.prints);
    return std::move(merged.records);
  };

  if (replace || pulled.hosts) {
    const Json pulled_list = pulled.hosts.value_or(Json::array());
    const Records taken = merge(hosts, host_records(pulled_list), before.hosts, out.marker.hosts);
    Json list = replace ? pulled_list : merged_host_list(pulled_list, local_list, taken);
    if (list != local_list) out.hosts = std::move(list);
  }

  const Records new_creds = merge(creds, pulled.creds, before.creds, out.marker.creds);
  if (replace)  // every credentials entry of the replaced hosts goes, syncable or not
    for (const auto& [id, host] : hosts)
      if (!is_reserved_host_id(id)) entries.erase(id);
  for (const auto& [id, old] : creds)
    if (!new_creds.contains(id)) entries.erase(id);
  for (const auto& [id, record] : new_creds) {
    auto old = creds.find(id);
    if (old != creds.end() && old->second == record && entries.contains(id)) continue;  // keeps its stored text
    entries[id] = bridge::write_json(record);
  }

  const Records new_keys = merge(keys, pulled.aiKeys, before.aiKeys, out.marker.aiKeys);
  if (new_keys != keys) {
    StringMap map;
    for (const auto& [provider, key] : new_keys) map.emplace(provider, key.get<std::string>());
    if (auto text = write_string_map(map)) entries[std::string(kAiKeysEntry)] = std::move(*text);
  }
  entries[std::string(kSyncMarkerEntry)] = write_sync_marker(out.marker);
  return out;
}

std::expected<Json, std::string> apply_sync_data(const std::string& account, const Json& data) {
  if (!data.is_object()) return Json::object();
  const Pulled pulled = read_pulled(data);
  auto guard = sync_lock().lock();
  auto hosts = lock_and_read_hosts();
  if (!hosts) return std::unexpected(hosts.error());
  auto applied = secure_store_update_entries(kStoreService, [&](StringMap& entries) -> std::expected<void, std::string> {
    Outcome outcome = merge_pull(account, pulled, hosts->list, entries);
    if (!outcome.hosts) return {};
    // Written last inside the store's step: a failed write leaves the store unchanged as well.
    auto text = serialize_hosts(*outcome.hosts);
    if (!text) return std::unexpected(text.error());
    return write_hosts_file(hosts->path, *text, hosts->held);
  });
  if (!applied) return std::unexpected(applied.error());
  auto preferences = data.find("preferences");
  return preferences == data.end() ? Json::object() : *preferences;
}

}  // namespace tesmoro::commands
