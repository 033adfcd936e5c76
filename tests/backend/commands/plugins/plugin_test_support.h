/*
 * Gives the plugin tests a temporary home folder, a headless app running on it, and short calls
 * for the plugin commands. A test describes a plugin as a map of file names to contents; the map
 * becomes a source folder, the folder becomes a .tmplugin package, and an install call takes the
 * package by path or as base64 bytes. The command helpers hand back the "ok" part of the answer,
 * so tests of rejected commands call the headless instance themselves and read "err".
 */
#pragma once
// A headless instance on a temporary HOME, with packages made by Info-ZIP's zip from folders written here.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "bridge/base64.h"
#include "support/headless.h"
#include "support/temp_home.h"
#include "support/zip_writer.h"

namespace tesmoro::testing {

namespace fs = std::filesystem;
using nlohmann::json;

inline std::string manifest_text(const std::string& id, const std::string& version, const std::string& main = "index.js") {
  return json{{"id", id}, {"name", "Plugin " + id}, {"version", version}, {"main", main}}.dump();
}

// Gives nullopt when the file cannot be opened, so a missing file differs from an empty one;
// binary mode keeps the bytes exact for comparison.
inline std::optional<std::string> read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct PluginFixture {
  TempHome home;
  // Initialised from home.path(), so it must stay declared after home; reverse destruction then
  // ends it before home.
  Headless h{home.path().string()};
  int made = 0;

  fs::path app() const { return home.path() / ".local/share/com.tesmoro.app"; }
  fs::path plugins() const { return app() / "plugins"; }
  fs::path state_file() const { return app() / "plugins-state.json"; }
  std::optional<std::string> state_text() const { return read_file(state_file()); }

  // Writes the files into a fresh folder and returns it.
  fs::path folder(const std::map<std::string, std::string>& files) {
    // One counter serves folders and packages: a first package() call uses src1 and then
    // pkg2.tmplugin.
    fs::path dir = home.path() / ("src" + std::to_string(++made));
    fs::create_directories(dir);
    for (const auto& [name, content] : files) home.write((dir / name).lexically_relative(home.path()).string(), content);
    return dir;
  }
  // Runs Info-ZIP's zip in `dir` with `options` over `names` (default: everything) into a new package.
  fs::path zip(const fs::path& dir, const std::string& options = "-r", const std::string& names = ".") {
    fs::path out = home.path() / ("pkg" + std::to_string(++made) + ".tmplugin");
    zip_into(out, dir, options, names);
    return out;
  }
  static void zip_into(const fs::path& out, const fs::path& dir, const std::string& options, const std::string& names) {
    // Changing into the folder first makes the entry names relative to it, so manifest.json sits
    // at the root of the archive. The names stay unquoted so that the shell can split a list of
    // them.
    const std::string cmd = "cd '" + dir.string() + "' && zip -q -X " + options + " '" + out.string() + "' " + names;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  fs::path package(const std::map<std::string, std::string>& files) { return zip(folder(files)); }
  fs::path plugin_package(const std::string& id, const std::string& version,
                          std::map<std::string, std::string> extra = {}) {
    // emplace leaves an existing key alone, so a manifest.json or index.js given in extra wins
    // over the default.
    extra.emplace("manifest.json", manifest_text(id, version));
    extra.emplace("index.js", "// " + id + " " + version + "\n");
    return package(extra);
  }

  json install(const fs::path& path) { return h.call("plugins_install", {{"filePath", path.string()}})["ok"]; }
  json install_bytes(const std::string& bytes, std::optional<std::string> name = std::nullopt) {
    json args = {{"dataB64", bridge::base64_encode(bytes)}};
    if (name) args["fileName"] = *name;
    return h.call("plugins_install_from_buffer", {{"args", args}})["ok"];
  }
  json list() { return h.call("plugins_list")["ok"]; }
  json toggle(const std::string& id, bool enabled) {
    return h.call("plugins_toggle", {{"pluginId", id}, {"enabled", enabled}})["ok"];
  }
  json read_code(const std::string& id) { return h.call("plugins_read_code", {{"pluginId", id}})["ok"]; }
  json uninstall(const std::string& id) { return h.call("plugins_uninstall", {{"pluginId", id}})["ok"]; }

  // Nothing of a failed install is left: no plugin folder and no staging folder.
  void expect_nothing_installed() const {
    EXPECT_TRUE(!fs::exists(plugins()) || fs::is_empty(plugins()));
    EXPECT_FALSE(fs::exists(app() / ".plugins-staging"));
  }
};

inline json failure(const std::string& text) { return json{{"success", false}, {"error", text}}; }

}  // namespace tesmoro::testing
