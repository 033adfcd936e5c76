#include "commands/ssh/transport/known_host_keys.h"

#include <mutex>

#include "bridge/json.h"
#include "platform/atomic_file.h"
#include "platform/paths.h"

namespace tesmoro::commands {

using bridge::Json;

// Guards the look-up and the first write together, within this process and (through the file lock) against
// another running instance recording a key at the same time.
static std::mutex known_hosts_mutex;

// A record of accepted keys is a few lines per host; anything far larger is not ours.
constexpr std::size_t kMaxRecordBytes = 4 * 1024 * 1024;

std::string host_key_mismatch_text(const std::string& host, std::uint16_t port) {
  return "The host key of " + host + " port " + std::to_string(port) +
         " does not match the key recorded for this host and port; the connection was refused";
}

static bool valid_entry(const Json& e) {
  return e.is_object() && e.contains("host") && e["host"].is_string() && e.contains("port") &&
         e["port"].is_number_unsigned() && e.contains("algorithm") && e["algorithm"].is_string() &&
         e.contains("key") && e["key"].is_string();
}

std::expected<void, std::string> verify_host_key(const std::string& host, std::uint16_t port, const HostKey& key) {
  auto folder = platform::app_data_folder();
  if (!folder) return std::unexpected(std::string("Cannot resolve the application data folder for host keys"));
  const std::string path = *folder + "/" + kKnownHostKeysFile;

  std::lock_guard<std::mutex> lock(known_hosts_mutex);
  if (auto made = platform::make_private_folder(*folder); !made)
    return std::unexpected("Cannot check the host key: " + made.error());
  auto file_lock = platform::FileLock::acquire(path + ".lock");
  if (!file_lock) return std::unexpected("Cannot check the host key: " + file_lock.error());
  auto existing = platform::read_whole_file(path, kMaxRecordBytes);
  if (!existing) return std::unexpected("Cannot check the host key: " + existing.error());
  Json doc = Json{{"hosts", Json::array()}};
  if (*existing) {
    doc = Json::parse(**existing, nullptr, false);
    // A record we cannot understand is never overwritten: refusing is safer than forgetting every key.
    if (doc.is_discarded() || !doc.is_object() || !doc.contains("hosts") || !doc["hosts"].is_array())
      return std::unexpected("Cannot check the host key: \"" + path + "\" is not a host key record");
  }
  for (const Json& e : doc["hosts"]) {
    if (!valid_entry(e) || e["host"].get<std::string>() != host || e["port"].get<std::uint64_t>() != port) continue;
    if (e["algorithm"].get<std::string>() == key.algorithm && e["key"].get<std::string>() == key.base64) return {};
    return std::unexpected(host_key_mismatch_text(host, port));
  }
  doc["hosts"].push_back(Json{{"algorithm", key.algorithm}, {"host", host}, {"key", key.base64}, {"port", port}});
  if (auto written = platform::write_file_atomically(path, doc.dump(2) + "\n"); !written)
    return std::unexpected("Cannot record the host key: " + written.error());
  return {};
}

}  // namespace tesmoro::commands
