#pragma once
// plugins_list, plugins_toggle, plugins_read_code and plugins_uninstall: what is installed, switching a plugin
// on or off, handing out an enabled plugin's main entry for the page to run, and removing a plugin.

#include <expected>
#include <optional>
#include <string>

#include "bridge/json.h"

namespace tesmoro::commands {

// The answer of toggle and uninstall: {"success": true} or {"success": false, "error": text}.
struct PluginResult {
  std::optional<std::string> error;  // absent: done

  bridge::OrderedJson to_json() const;
};

// One {manifest, enabled, installedAt, dir} per folder of the plugins folder that holds a readable
// manifest.json, in listing order. Fails only when the plugins folder cannot be had.
[[nodiscard]] std::expected<bridge::OrderedJson, std::string> plugins_list();

// Records the flag for the id, installed or not.
PluginResult plugins_toggle(const std::string& pluginId, bool enabled);

// The main entry's text of an enabled plugin; nullopt for every problem, and for a main entry that resolves
// (through "..", or a link) to a file outside the plugin's folder.
std::optional<std::string> plugins_read_code(const std::string& pluginId);

// Removes the plugin's folder (links in it removed, not followed) and its state entry.
PluginResult plugins_uninstall(const std::string& pluginId);

}  // namespace tesmoro::commands
