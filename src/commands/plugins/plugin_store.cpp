#include "commands/plugins/plugin_store.h"

#include <chrono>
#include <set>
#include <vector>

#include "commands/creds/json_text.h"
#include "platform/paths.h"

namespace tesmoro::commands {

// A state file of a few thousand plugins is a few hundred KiB; a larger one is not ours and is not read.
constexpr std::size_t kMaxStateFileBytes = 16 * 1024 * 1024;
// JSON nested deeper than this is refused before it is built, so neither reading it nor writing it back
// to the page can exhaust the stack.
constexpr int kMaxJsonDepth = 128;
constexpr const char* kPluginsLockFile = "plugins-state.json.lock";

static std::expected<std::string, std::string> app_folder() {
  auto folder = platform::app_data_folder();
  if (!folder) return std::unexpected(std::string("app_data_dir: unknown path"));
  return *folder;
}

std::expected<std::string, std::string> plugins_dir_path() {
  auto folder = app_folder();
  if (!folder) return folder;
  const std::string plugins = *folder + "/plugins";
  auto made = platform::make_private_folder(plugins);
  if (!made) return std::unexpected("create plugins dir: " + made.error());
  return plugins;
}

std::expected<std::string, std::string> plugin_state_path() {
  auto folder = app_folder();
  if (!folder) return folder;
  auto made = platform::make_private_folder(*folder);
  if (!made) return std::unexpected("create app data dir: " + made.error());
  return *folder + "/" + std::string(kPluginStateFile);
}

bool is_safe_plugin_id(std::string_view id) {
  if (id.empty() || id == "." || id == "..") return false;
  return id.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// "C:" begins a drive-relative path on Windows: such an id names no folder below the plugins folder there, and
// is refused here as well, so a package behaves alike on every system.
static bool has_drive_prefix(std::string_view name) {
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  return name.size() >= 2 && letter(name[0]) && name[1] == ':';
}

std::optional<std::string> plugin_dir_for_id(std::string_view id) {
  if (!is_safe_plugin_id(id) || has_drive_prefix(id)) return std::nullopt;
  auto plugins = plugins_dir_path();
  if (!plugins) return std::nullopt;
  return *plugins + "/" + std::string(id);
}

std::string unix_time_string() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since).count();
  return std::to_string(seconds < 0 ? 0 : seconds);
}

// ---- lock ----

static runtime::FifoMutex<std::monostate>& plugins_process_lock() {
  static runtime::FifoMutex<std::monostate> lock;
  return lock;
}

std::expected<PluginsLock, std::string> PluginsLock::acquire(const std::string& folder) {
  auto guard = plugins_process_lock().lock();
  auto file = platform::FileLock::acquire(folder + "/" + kPluginsLockFile);
  if (!file) return std::unexpected(file.error());
  return PluginsLock(std::move(guard), std::move(*file));
}

// ---- state file ----

static bool valid_utf8(std::string_view s) { return bridge::utf8_lossy(s) == s; }

// The state map, or nullopt when the text is not an object of entries each holding exactly one boolean
// "enabled" and one string "installedAt" (other members ignored).
static std::optional<PluginStateMap> parse_state_text(std::string_view text) {
  using Event = bridge::Json::parse_event_t;
  // Members named twice must be seen while parsing: the parsed object keeps only the last of them.
  std::vector<std::set<std::string>> open_objects;
  bool sound = true;
  auto check = [&](int depth, Event event, bridge::Json& parsed) {
    if (depth > kMaxJsonDepth) sound = false;
    switch (event) {
      case Event::object_start:
        open_objects.emplace_back();
        break;
      case Event::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      case Event::key:
        if (open_objects.size() == 2 && !open_objects.back().insert(parsed.get<std::string>()).second) {
          const auto& key = parsed.get_ref<const std::string&>();
          if (key == "enabled" || key == "installedAt") sound = false;
        }
        break;
      case Event::array_start:
      case Event::array_end:
      case Event::value:
        break;
    }
    return sound;
  };
  bridge::Json value = bridge::Json::parse(text, check, false);
  if (!sound || !value.is_object()) return std::nullopt;  // also a discarded (invalid) parse
  PluginStateMap map;
  for (auto it = value.begin(); it != value.end(); ++it) {
    const bridge::Json& entry = it.value();
    if (!entry.is_object()) return std::nullopt;
    auto enabled = entry.find("enabled");
    auto installed = entry.find("installedAt");
    if (enabled == entry.end() || !enabled->is_boolean()) return std::nullopt;
    if (installed == entry.end() || !installed->is_string()) return std::nullopt;
    map[it.key()] = PluginStateEntry{enabled->get<bool>(), installed->get<std::string>()};
  }
  return map;
}

PluginState PluginState::load() {
  PluginState state;
  auto path = plugin_state_path();
  if (!path) return state;
  auto content = platform::read_whole_file(*path, kMaxStateFileBytes);
  if (content && !*content) return state;  // no file yet
  std::optional<PluginStateMap> map;
  if (content && valid_utf8(**content)) map = parse_state_text(**content);
  if (!map) {
    state.keep_unusable_ = true;
    return state;
  }
  state.entries_ = std::move(*map);
  return state;
}

std::expected<std::string, std::string> serialize_plugin_state(const PluginStateMap& entries) {
  bridge::Json doc = bridge::Json::object();
  // "enabled" sorts before "installedAt", so the byte-ordered object keeps the entry's declared order.
  for (const auto& [id, entry] : entries) doc[id] = {{"enabled", entry.enabled}, {"installedAt", entry.installedAt}};
  auto text = write_json_text(doc, JsonLayout::pretty);
  if (!text) return std::unexpected("serialize state: " + text.error());
  return text;
}

std::expected<void, std::string> PluginState::save(const PluginsLock&) {
  auto path = plugin_state_path();
  if (!path) return std::unexpected(path.error());
  auto text = serialize_plugin_state(entries_);
  if (!text) return std::unexpected(text.error());
  if (keep_unusable_) {
    // The file that read as empty may be the only record of which plugins the user turned off.
    auto kept = platform::link_file_as(*path, *path + ".bak");
    if (!kept) return std::unexpected("back up plugins-state.json: " + kept.error());
    keep_unusable_ = false;
  }
  auto written = platform::write_file_atomically(*path, *text);
  if (!written) return std::unexpected("write plugins-state.json: " + written.error());
  return {};
}

// ---- manifest ----

std::expected<ManifestFacts, std::string> validate_manifest(const bridge::Json& manifest) {
  auto text_member = [&](const char* key) -> std::optional<std::string> {
    auto it = manifest.find(key);
    if (it == manifest.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return std::nullopt;
    return it->get<std::string>();
  };
  if (!manifest.is_object())
    return std::unexpected(std::string("manifest.json is missing required fields (id, name, version, main)"));
  auto id = text_member("id");
  auto name = text_member("name");
  auto version = text_member("version");
  auto main = text_member("main");
  if (!id || !name || !version || !main)
    return std::unexpected(std::string("manifest.json is missing required fields (id, name, version, main)"));
  if (!is_safe_plugin_id(*id) || has_drive_prefix(*id)) return std::unexpected(std::string("Invalid plugin id"));
  return ManifestFacts{std::move(*id), std::move(*version)};
}

std::expected<bridge::Json, std::string> parse_manifest_text(std::string_view text) {
  bool too_deep = false;
  auto check = [&](int depth, bridge::Json::parse_event_t, bridge::Json&) {
    if (depth > kMaxJsonDepth) too_deep = true;
    return !too_deep;
  };
  try {
    bridge::Json value = bridge::Json::parse(text, check);
    if (too_deep) return std::unexpected("nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels");
    return value;
  } catch (const bridge::Json::exception&) {
    // The parser's own text, without the library's exception identifier.
    auto plain = parse_json_text(text);
    return std::unexpected(plain ? std::string("invalid JSON") : plain.error());
  }
}

std::optional<bridge::Json> read_manifest_file(const std::string& folder) {
  auto content = platform::read_whole_file(folder + "/manifest.json", kMaxManifestBytes);
  if (!content || !*content || !valid_utf8(**content)) return std::nullopt;
  auto value = parse_manifest_text(**content);
  if (!value) return std::nullopt;
  return std::move(*value);
}

}  // namespace tesmoro::commands
