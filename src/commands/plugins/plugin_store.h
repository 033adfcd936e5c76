#pragma once
// Where installed plugins live and what is recorded about them: the plugins folder in the application data
// folder with one folder per plugin id, each plugin's manifest.json, and plugins-state.json beside the plugins
// folder (per id: enabled flag and install time). The plugin commands load, change and save the whole state
// within one call; nothing is cached.

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "bridge/json.h"
#include "platform/atomic_file.h"
#include "runtime/fifo_mutex.h"

namespace tesmoro::commands {

inline constexpr std::string_view kPluginStateFile = "plugins-state.json";

// The plugins folder, made (0700, with missing parents) on every call. Errors: "app_data_dir: {e}",
// "create plugins dir: {e}".
[[nodiscard]] std::expected<std::string, std::string> plugins_dir_path();

// plugins-state.json in the application data folder, which is made on every call. Errors: "app_data_dir: {e}",
// "create app data dir: {e}".
[[nodiscard]] std::expected<std::string, std::string> plugin_state_path();

// Not empty, not "." or "..", and without "/", "\" or NUL.
bool is_safe_plugin_id(std::string_view id);

// <plugins folder>/<id>, or nullopt when the id fails is_safe_plugin_id, would name a drive where packages are
// also installed ("C:" and "C:x" on Windows), or the plugins folder cannot be had.
std::optional<std::string> plugin_dir_for_id(std::string_view id);

// The current time as whole seconds since 1970 in decimal; "0" before 1970.
std::string unix_time_string();

struct PluginStateEntry {
  bool enabled = true;
  std::string installedAt;
};
using PluginStateMap = std::map<std::string, PluginStateEntry>;

// Holding it means holding the process-wide lock over the plugins and the advisory lock on
// "plugins-state.json.lock" (another running instance waits), so one install, toggle or uninstall runs at a
// time from its first read to its last write.
class PluginsLock {
 public:
  // Waits for both locks; `folder` is the application data folder, which must exist.
  [[nodiscard]] static std::expected<PluginsLock, std::string> acquire(const std::string& folder);
  PluginsLock(PluginsLock&&) noexcept = default;
  PluginsLock(const PluginsLock&) = delete;

 private:
  PluginsLock(runtime::FifoMutex<std::monostate>::Guard guard, platform::FileLock file)
      : guard_(std::move(guard)), file_(std::move(file)) {}
  // Declared in taking order, so the file lock is released before the process-wide one.
  runtime::FifoMutex<std::monostate>::Guard guard_;
  platform::FileLock file_;
};

// The state file as one command sees it: loaded once, changed, saved once.
class PluginState {
 public:
  // Never fails: a missing, unreadable or malformed file (bad JSON, an entry with a missing, repeated or
  // mistyped field) reads as empty. A file that was there but unusable is kept as plugins-state.json.bak by the
  // next save before it is replaced.
  static PluginState load();

  PluginStateMap& entries() { return entries_; }
  const PluginStateMap& entries() const { return entries_; }

  // Replaces the file atomically (0600) with the two-space pretty text; `held` makes the read-modify-write
  // whole. Errors: the path texts, "serialize state: {e}", "back up plugins-state.json: {e}",
  // "write plugins-state.json: {e}".
  [[nodiscard]] std::expected<void, std::string> save(const PluginsLock& held);

 private:
  PluginStateMap entries_;
  bool keep_unusable_ = false;
};

// The text save writes for `entries`.
[[nodiscard]] std::expected<std::string, std::string> serialize_plugin_state(const PluginStateMap& entries);

// The manifest's id and version, checked as an install needs them; the error is the install failure text
// ("manifest.json is missing required fields (id, name, version, main)", "Invalid plugin id").
struct ManifestFacts {
  std::string id;
  std::string version;
};
[[nodiscard]] std::expected<ManifestFacts, std::string> validate_manifest(const bridge::Json& manifest);

// A manifest's text as JSON: UTF-8, nested at most 128 levels deep. The error is the parser's description.
[[nodiscard]] std::expected<bridge::Json, std::string> parse_manifest_text(std::string_view text);

// <folder>/manifest.json read and parsed; nullopt when it is missing, unreadable, not a regular file, too long
// for a manifest or not JSON.
std::optional<bridge::Json> read_manifest_file(const std::string& folder);

// The longest manifest.json read, far beyond any real description.
inline constexpr std::size_t kMaxManifestBytes = 1024 * 1024;

}  // namespace tesmoro::commands
