#pragma once
// plugins_install and plugins_install_from_buffer: a plugin package (".tmplugin") or an unpacked plugin folder
// becomes <plugins folder>/<manifest id>, as a first install, an update, a downgrade or a no-op, and is recorded
// in plugins-state.json. The new files are put together in a staging folder beside the plugins folder and
// swapped in by rename only once they are complete and the main entry is there, so a failed update leaves the
// installed version and its state entry as they were. Every failure is an answer, never a rejection.

#include <optional>
#include <string>
#include <string_view>

#include "bridge/argument_reader.h"
#include "bridge/json.h"

namespace tesmoro::commands {

// The longest package read: the same bound as what it may unpack to.
inline constexpr std::size_t kMaxPackageBytes = 256 * 1024 * 1024;

struct InstallBufferArgs {
  std::string dataB64;                  // the package in canonical standard base64
  std::optional<std::string> fileName;  // when given, must end in ".tmplugin" (any case)
};

// The answer of both commands; absent members are left out.
struct PluginInstallResult {
  bool success = false;
  std::optional<std::string> error;
  std::optional<bridge::Json> manifest;
  std::optional<bool> updated;
  std::optional<bool> downgraded;
  std::optional<bool> alreadyUpToDate;
  std::optional<std::string> oldVersion;

  static PluginInstallResult failure(std::string text) { return {.success = false, .error = std::move(text)}; }
  // Members in the order above.
  bridge::OrderedJson to_json() const;
};

// -1, 0 or 1: the first three dot-separated pieces compared as signed integers, a piece that is not one (or a
// missing piece) counting as 0, so 1.0 = 1.0.0, 1.4.0 < 1.10.0 and 2.0-beta = 2.0.
int compare_versions(std::string_view a, std::string_view b);

// `filePath` names a package file or a plugin folder (or a folder whose one sub-folder is the plugin).
PluginInstallResult plugins_install(const std::string& filePath);
PluginInstallResult plugins_install_from_buffer(const InstallBufferArgs& args);
// The package bytes, shared by both commands.
PluginInstallResult install_plugin_archive(std::string_view bytes);

}  // namespace tesmoro::commands

template <>
struct tesmoro::bridge::RecordDef<tesmoro::commands::InstallBufferArgs> {
  using T = tesmoro::commands::InstallBufferArgs;
  static constexpr std::string_view name = "InstallBufferArgs";
  static constexpr auto fields = std::make_tuple(field("dataB64", &T::dataB64), field("fileName", &T::fileName));
};
