/*
 * Lists, switches, reads and removes plugins that live as folders on disk, joining each folder's
 * manifest with a separate state record keyed by plugin id. Listing and reading load that state
 * without the plugins lock; toggling and uninstalling take the lock first and hold it over load,
 * change and save. A plugin with no record counts as enabled, both in the list and when its code
 * is read. An id is turned into a folder by plugin_dir_for_id before any other step, and the call
 * ends there when that gives nothing.
 */
#include "commands/plugins/plugins_manage.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>

#include "commands/plugins/plugin_store.h"
#include "commands/sftp/local_fd.h"
#include "platform/atomic_file.h"
#include "platform/os_error.h"

namespace tesmoro::commands {

// The longest main entry handed to the page: far beyond any plugin's script.
constexpr std::size_t kMaxCodeBytes = 64 * 1024 * 1024;

bridge::OrderedJson PluginResult::to_json() const {
  bridge::OrderedJson out = {{"success", !error}};
  if (error) out["error"] = *error;
  return out;
}

static std::string folder_of(const std::string& path) { return path.substr(0, path.find_last_of('/')); }

std::expected<bridge::OrderedJson, std::string> plugins_list() {
  auto plugins = plugins_dir_path();
  if (!plugins) return std::unexpected(plugins.error());
  // State and time are taken once, so all items of one answer are judged against the same values.
  const PluginState state = PluginState::load();
  const std::string now = unix_time_string();
  bridge::OrderedJson list = bridge::OrderedJson::array();
  LocalDir listing(::opendir(plugins->c_str()));
  // A folder that cannot be opened gives an empty list, not a failure.
  if (!listing) return list;
  while (dirent* entry = ::readdir(listing.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string dir = *plugins + "/" + std::string(name);
    struct stat st{};
    // stat follows links, so a link to a plugin folder is listed like the folder itself.
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    auto manifest = read_manifest_file(dir);
    if (!manifest) continue;
    // Points into `state`, which stays unchanged for the whole loop; null means the defaults below
    // apply.
    const PluginStateEntry* recorded = nullptr;
    if (manifest->is_object()) {
      auto id = manifest->find("id");
      if (id != manifest->end() && id->is_string())
        if (auto it = state.entries().find(id->get<std::string>()); it != state.entries().end())
          recorded = &it->second;
    }
    bridge::OrderedJson item = bridge::OrderedJson::object();
    // The manifest goes through text and is parsed again as OrderedJson, the type of the list.
    item["manifest"] = bridge::OrderedJson::parse(bridge::write_json(*manifest));
    item["enabled"] = recorded ? recorded->enabled : true;
    item["installedAt"] = recorded ? recorded->installedAt : now;
    // A folder name may hold any bytes, while JSON text must be UTF-8.
    item["dir"] = bridge::utf8_lossy(dir);
    list.push_back(std::move(item));
  }
  return list;
}

// Runs `change` on the state under the plugins lock and saves it.
template <class F>
static PluginResult change_state(F&& change) {
  auto path = plugin_state_path();
  if (!path) return {path.error()};
  auto held = PluginsLock::acquire(folder_of(*path));
  if (!held) return {"lock plugins-state.json: " + held.error()};
  PluginState state = PluginState::load();
  // The load comes after the lock, so a change saved by an earlier holder is kept.
  change(state.entries());
  if (auto saved = state.save(*held); !saved) return {saved.error()};
  return {};
}

PluginResult plugins_toggle(const std::string& pluginId, bool enabled) {
  if (!plugin_dir_for_id(pluginId)) return {"Invalid plugin ID"};
  return change_state([&](PluginStateMap& entries) {
    auto it = entries.find(pluginId);
    // A known plugin keeps its installedAt; only a new record gets the current time.
    if (it != entries.end()) it->second.enabled = enabled;
    else entries[pluginId] = {enabled, unix_time_string()};
  });
}

static std::optional<std::string> canonical(const std::string& path) {
  // With a null buffer realpath allocates the result, which must be freed here; it fails when the
  // path does not exist.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return std::nullopt;
  std::string out(resolved);
  ::free(resolved);
  return out;
}

std::optional<std::string> plugins_read_code(const std::string& pluginId) {
  auto dir = plugin_dir_for_id(pluginId);
  if (!dir) return std::nullopt;
  const PluginState state = PluginState::load();
  if (auto it = state.entries().find(pluginId); it != state.entries().end() && !it->second.enabled)
    return std::nullopt;
  auto manifest = read_manifest_file(*dir);
  if (!manifest || !manifest->is_object()) return std::nullopt;
  auto main = manifest->find("main");
  if (main == manifest->end() || !main->is_string() || main->get_ref<const std::string&>().empty())
    return std::nullopt;
  // "\" separates folders where packages are also installed.
  std::string relative = main->get<std::string>();
  for (char& c : relative)
    if (c == '\\') c = '/';
  // A JSON string can carry a NUL, at which the C call below would cut the path.
  if (relative.find('\0') != std::string::npos) return std::nullopt;
  auto code_path = canonical(relative.starts_with('/') ? relative : *dir + "/" + relative);
  auto folder = canonical(*dir);
  // Both paths are resolved before they are compared, so an absolute main passes too if it lies
  // inside. The added slash matters: for the folder /p/a, the file /p/ab/x.js starts with "/p/a"
  // but not with "/p/a/".
  if (!code_path || !folder || !code_path->starts_with(*folder + "/")) return std::nullopt;
  // Only a regular file is read, so a pipe named as main cannot hold the window.
  auto content = platform::read_whole_file(*code_path, kMaxCodeBytes);
  // Text that decoding with replacement would change is not valid UTF-8, and is refused rather
  // than altered.
  if (!content || !*content || bridge::utf8_lossy(**content) != **content) return std::nullopt;
  return std::move(**content);
}

PluginResult plugins_uninstall(const std::string& pluginId) {
  auto dir = plugin_dir_for_id(pluginId);
  if (!dir) return {"Invalid plugin ID"};
  auto path = plugin_state_path();
  if (!path) return {path.error()};
  auto held = PluginsLock::acquire(folder_of(*path));
  if (!held) return {"lock plugins-state.json: " + held.error()};
  struct stat st{};
  // When the folder is already gone, the state entry is still erased below.
  if (::lstat(dir->c_str(), &st) == 0) {
    std::error_code ec;
    std::filesystem::remove_all(*dir, ec);
    if (ec) return {"remove plugin: " + platform::os_error_text(ec.value())};
  }
  // The entry goes after the folder, so a failed removal leaves the record in place.
  PluginState state = PluginState::load();
  state.entries().erase(pluginId);
  if (auto saved = state.save(*held); !saved) return {saved.error()};
  return {};
}

}  // namespace tesmoro::commands
