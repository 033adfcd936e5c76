#pragma once
// The saved hosts: hosts.json in the application data folder, one JSON value (in practice the array of the
// interface's host records) that the backend stores without interpreting it.

#include <expected>
#include <string>

#include "bridge/json.h"
#include "commands/creds/hosts_file_lock.h"

namespace tesmoro::commands {

// The application data folder (made, 0700, with any missing parents) and hosts.json in it. Errors:
// "app_data_dir: {e}", "create app data dir: {e}".
[[nodiscard]] std::expected<std::string, std::string> hosts_file_path();

// The text hosts_save writes: two spaces per level, members in ascending byte order. Error: "serialize hosts: {e}".
[[nodiscard]] std::expected<std::string, std::string> serialize_hosts(const bridge::Json& hosts);

// The stored value, [] when there is no file, while `held` is held. A file that exists but cannot be read or is
// not UTF-8 fails ("read hosts.json: {e}") and is never answered as empty: the interface saves what it gets.
// Error for bad JSON: "parse hosts.json: {e}".
[[nodiscard]] std::expected<bridge::Json, std::string> read_hosts_file(const std::string& path,
                                                                       const HostsFileLock& held);

// Replaces the file with `text` atomically while `held` is held. Error: "write hosts.json: {e}".
[[nodiscard]] std::expected<void, std::string> write_hosts_file(const std::string& path, const std::string& text,
                                                                const HostsFileLock& held);

[[nodiscard]] std::expected<bridge::Json, std::string> hosts_load();
[[nodiscard]] std::expected<void, std::string> hosts_save(const bridge::Json& hosts);

}  // namespace tesmoro::commands
