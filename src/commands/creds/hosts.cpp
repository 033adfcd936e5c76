/*
 * Loads and saves the host list as one JSON value. hosts_load and hosts_save resolve the path,
 * take the lock on its folder and pass it to read_hosts_file or write_hosts_file, whose lock
 * parameter makes the caller prove it holds one. Each failure returns at once with a prefix naming
 * its step, so a failed load is never mistaken for an empty list.
 */
#include "commands/creds/hosts.h"

#include "commands/creds/json_text.h"
#include "platform/atomic_file.h"
#include "platform/paths.h"

namespace tesmoro::commands {

// Far beyond any list of hosts a person keeps; a larger file is not ours and is not read into memory.
constexpr std::size_t kMaxHostsFileBytes = 16 * 1024 * 1024;

std::expected<std::string, std::string> hosts_file_path() {
  auto folder = platform::app_data_folder();
  if (!folder) return std::unexpected(std::string("app_data_dir: unknown path"));
  // Made before the path is returned, because the lock file is opened in this folder ahead of any
  // read or write.
  auto made = platform::make_private_folder(*folder);
  if (!made) return std::unexpected("create app data dir: " + made.error());
  return *folder + "/hosts.json";
}

std::expected<std::string, std::string> serialize_hosts(const bridge::Json& hosts) {
  auto text = write_json_text(hosts, JsonLayout::pretty);
  if (!text) return std::unexpected("serialize hosts: " + text.error());
  return text;
}

// "/data/app/hosts.json" gives "/data/app"; hosts_file_path guarantees the slash.
static std::string folder_of(const std::string& path) { return path.substr(0, path.find_last_of('/')); }

// The lossy conversion changes only malformed input, so an equal result means the text was valid.
static bool valid_utf8(std::string_view s) { return bridge::utf8_lossy(s) == s; }

std::expected<bridge::Json, std::string> read_hosts_file(const std::string& path, const HostsFileLock&) {
  auto content = platform::read_whole_file(path, kMaxHostsFileBytes);
  if (!content) return std::unexpected("read hosts.json: " + content.error());
  // Only a missing file gives []; an existing file of zero bytes goes on to the parser and fails
  // there.
  if (!*content) return bridge::Json::array();
  if (!valid_utf8(**content)) return std::unexpected(std::string("read hosts.json: stream did not contain valid UTF-8"));
  auto value = parse_json_text(**content);
  if (!value) return std::unexpected("parse hosts.json: " + value.error());
  return value;
}

std::expected<void, std::string> write_hosts_file(const std::string& path, const std::string& text,
                                                  const HostsFileLock&) {
  // A file the next load would refuse would take every saved host with it.
  if (text.size() > kMaxHostsFileBytes)
    return std::unexpected("write hosts.json: " + platform::longer_than_text(kMaxHostsFileBytes));
  // A text of exactly 16777216 bytes still gets here; one byte more was refused with the old file
  // untouched.
  auto written = platform::write_file_atomically(path, text);
  if (!written) return std::unexpected("write hosts.json: " + written.error());
  return {};
}

std::expected<bridge::Json, std::string> hosts_load() {
  auto path = hosts_file_path();
  if (!path) return std::unexpected(path.error());
  auto held = HostsFileLock::acquire(folder_of(*path));
  if (!held) return std::unexpected("lock hosts.json: " + held.error());
  return read_hosts_file(*path, *held);
}

std::expected<void, std::string> hosts_save(const bridge::Json& hosts) {
  auto path = hosts_file_path();
  if (!path) return std::unexpected(path.error());
  // Serialized before the lock is taken, so a value that cannot be written fails without waiting
  // or touching the file.
  auto text = serialize_hosts(hosts);
  if (!text) return std::unexpected(text.error());
  auto held = HostsFileLock::acquire(folder_of(*path));
  if (!held) return std::unexpected("lock hosts.json: " + held.error());
  return write_hosts_file(*path, *text, *held);
}

}  // namespace tesmoro::commands
