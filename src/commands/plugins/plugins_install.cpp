/*
 * Turns package bytes or an unpacked folder into an installed plugin. Both routes parse and
 * validate the manifest first, then meet in install_checked, handing it a callback that fills the
 * staging folder by extracting or copying. From there the order matters: take the lock, load the
 * state, compare versions, fill, check the main entry, swap, save. Each failure before the swap
 * leaves the installed folder alone, and a failed save undoes the swap.
 */
#include "commands/plugins/plugins_install.h"

#include <dirent.h>
#include <sys/stat.h>

#include <charconv>
#include <functional>
#include <vector>

#include "bridge/base64.h"
#include "commands/plugins/plugin_archive.h"
#include "commands/plugins/plugin_staging.h"
#include "commands/plugins/plugin_store.h"
#include "commands/sftp/local_fd.h"
#include "platform/atomic_file.h"

namespace tesmoro::commands {

// Must stay in lower case, because has_package_extension lowers the end of the name before
// comparing.
constexpr std::string_view kPackageExtension = ".tmplugin";

bridge::OrderedJson PluginInstallResult::to_json() const {
  bridge::OrderedJson out = bridge::OrderedJson::object();
  out["success"] = success;
  if (error) out["error"] = *error;
  // Written in byte order of its keys at every level, as every object the backend passes on.
  if (manifest) out["manifest"] = bridge::OrderedJson::parse(bridge::write_json(*manifest));
  // Presence is tested, not the value: a first install answers with updated and downgraded both
  // false, while a no-op or a failure leaves them out.
  if (updated) out["updated"] = *updated;
  if (downgraded) out["downgraded"] = *downgraded;
  if (alreadyUpToDate) out["alreadyUpToDate"] = *alreadyUpToDate;
  if (oldVersion) out["oldVersion"] = *oldVersion;
  return out;
}

// ---- versions ----

static std::int64_t version_piece(std::string_view piece) {
  // std::from_chars accepts a minus but no plus, so one plus is dropped here: "+5" gives 5, while
  // "++5" still starts with a plus and gives 0.
  if (piece.starts_with('+')) piece.remove_prefix(1);
  if (piece.empty() || piece[0] == '+' || (piece[0] == '-' && piece.size() == 1)) return 0;
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  // The whole piece must be a number that fits: "3-beta" stops at the minus sign and counts as 0,
  // not 3, and so does a number beyond 64 bits.
  if (ec != std::errc() || end != piece.data() + piece.size()) return 0;
  return value;
}

int compare_versions(std::string_view a, std::string_view b) {
  auto pieces = [](std::string_view text) {
    std::vector<std::int64_t> out;
    for (std::size_t start = 0; out.size() < 3;) {
      const std::size_t dot = text.find('.', start);
      out.push_back(version_piece(text.substr(start, dot == std::string_view::npos ? text.npos : dot - start)));
      if (dot == std::string_view::npos) break;
      start = dot + 1;
    }
    // Pads short versions, "1.4" to 1, 4, 0; the comparison below indexes three pieces without
    // checking.
    out.resize(3, 0);
    return out;
  };
  const auto pa = pieces(a), pb = pieces(b);
  for (std::size_t i = 0; i < 3; ++i)
    if (pa[i] != pb[i]) return pa[i] > pb[i] ? 1 : -1;
  return 0;
}

// ---- the install itself ----

namespace {

// What the folder of the id held before this install.
struct Existing {
  bool existed = false;
  // Stays true when the folder exists but the state has no entry for it, so a plugin without a
  // record counts as enabled.
  bool was_enabled = true;
  std::optional<std::string> old_version;
};

}  // namespace

// Follows links, so a link whose target is gone counts as absent.
static bool exists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

static std::string folder_of(const std::string& path) { return path.substr(0, path.find_last_of('/')); }

static Existing check_existing_install(const std::string& target, const std::string& id, const PluginState& state) {
  Existing found;
  // An entry left in the state without its folder is not consulted: the install counts as a first
  // one and the plugin ends up enabled, even if that entry said otherwise.
  if (!exists(target)) return found;
  found.existed = true;
  // Without a readable manifest or a string version, old_version stays empty. The install then
  // cannot be a no-op and is answered with updated false, yet it still keeps the enabled flag.
  if (auto old = read_manifest_file(target)) {
    auto version = old->find("version");
    if (old->is_object() && version != old->end() && version->is_string()) found.old_version = version->get<std::string>();
  }
  if (auto it = state.entries().find(id); it != state.entries().end()) found.was_enabled = it->second.enabled;
  return found;
}

// `main` names a regular file inside the folder; a path that leaves the folder never counts.
static bool main_entry_present(const std::string& folder, const std::string& main) {
  auto path = plugin_relative_path(main);
  if (!path || path->empty()) return false;
  std::string full = folder;
  for (const auto& part : *path) full.append("/").append(part);
  struct stat st{};
  // lstat does not follow a link in the last part of the path, so a main entry that is itself a
  // symbolic link is refused.
  return ::lstat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

using FillStaging = std::function<std::expected<void, std::string>(const std::string& folder)>;

// Shared by the package and the folder install once the manifest is valid: decides between no-op and install,
// fills a staging folder, checks it and swaps it in, then records the plugin.
static PluginInstallResult install_checked(const bridge::Json& manifest, const ManifestFacts& facts,
                                           const FillStaging& fill) {
  auto plugins = plugins_dir_path();
  if (!plugins) return PluginInstallResult::failure(plugins.error());
  const std::string target = *plugins + "/" + facts.id;
  // plugins_dir_path has just made the plugins folder with its parents, so the application data
  // folder exists, as PluginsLock::acquire requires.
  const std::string app_folder = folder_of(*plugins);
  auto held = PluginsLock::acquire(app_folder);
  if (!held) return PluginInstallResult::failure("lock plugins-state.json: " + held.error());

  // Loaded only once the lock is held; an earlier read could miss another instance's change, and
  // the save below would overwrite it.
  PluginState state = PluginState::load();
  const Existing existing = check_existing_install(target, facts.id, state);
  if (existing.old_version && compare_versions(facts.version, *existing.old_version) == 0)
    return {.success = true, .manifest = manifest, .alreadyUpToDate = true};

  // Declared after `held` and so destroyed before it: on every return from here on, the staging
  // folder is removed while the lock is still held.
  auto staging = StagingFolder::create(app_folder);
  if (!staging) return PluginInstallResult::failure("create plugin dir: " + staging.error());
  if (auto filled = fill(staging->incoming()); !filled) return PluginInstallResult::failure(filled.error());
  // validate_manifest has made sure that "main" is a non-empty string, so neither at() nor get()
  // throws here.
  const std::string main = manifest.at("main").get<std::string>();
  if (!main_entry_present(staging->incoming(), main))
    return PluginInstallResult::failure("Invalid plugin main entry: " + main);
  if (auto swapped = staging->swap_in(target); !swapped)
    return PluginInstallResult::failure("replace plugin folder: " + swapped.error());

  // A first install is enabled, while a plugin the user turned off stays off through an update.
  // The install time is renewed in both cases.
  state.entries()[facts.id] = {!existing.existed || existing.was_enabled, unix_time_string()};
  if (auto saved = state.save(*held); !saved) {
    // The files and the record go together: without the record the old version stays in place.
    staging->undo(target);
    return PluginInstallResult::failure(saved.error());
  }
  const bool updated = existing.existed && existing.old_version.has_value();
  // The test of `updated` comes first because old_version may be empty. Installing 1.4.0 over
  // 1.10.0 gives updated and downgraded true and oldVersion "1.10.0".
  PluginInstallResult result{.success = true, .manifest = manifest, .updated = updated,
                             .downgraded = updated && compare_versions(facts.version, *existing.old_version) < 0};
  if (updated) result.oldVersion = existing.old_version;
  return result;
}

PluginInstallResult install_plugin_archive(std::string_view bytes) {
  if (bytes.empty()) return PluginInstallResult::failure("Empty plugin file");
  auto archive = PluginArchive::open(bytes);
  if (!archive) return PluginInstallResult::failure("Invalid plugin archive: " + archive.error());
  auto text = archive->read_manifest();
  if (!text)
    return PluginInstallResult::failure(text.error() == PluginArchive::ManifestFailure::missing
                                            ? "Missing manifest.json in plugin archive"
                                            : "Cannot read manifest.json");
  auto manifest = parse_manifest_text(*text);
  if (!manifest) return PluginInstallResult::failure("Invalid manifest.json: " + manifest.error());
  auto facts = validate_manifest(*manifest);
  if (!facts) return PluginInstallResult::failure(facts.error());
  // The lambda borrows `archive`, which is fine because install_checked calls it before returning.
  // It is not called at all when the version is already installed.
  return install_checked(*manifest, *facts, [&](const std::string& folder) -> std::expected<void, std::string> {
    auto extracted = archive->extract_into(folder);
    if (!extracted) return std::unexpected("extract plugin: " + extracted.error());
    return {};
  });
}

// ---- folder installs ----

// The folder itself when it holds manifest.json, else its one sub-folder that does, else the folder.
static std::string plugin_source_folder(const std::string& folder) {
  if (exists(folder + "/manifest.json")) return folder;
  LocalDir listing(::opendir(folder.c_str()));
  if (!listing) return folder;
  std::optional<std::string> found;
  int candidates = 0;
  while (dirent* entry = ::readdir(listing.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string sub = folder + "/" + std::string(name);
    struct stat st{};
    if (::stat(sub.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !exists(sub + "/manifest.json")) continue;
    ++candidates;
    found = sub;
  }
  // With no candidate or several, the folder itself is returned; it has no manifest.json, so the
  // caller reports that as missing instead of picking one.
  return candidates == 1 ? *found : folder;
}

static PluginInstallResult install_plugin_folder(const std::string& folder) {
  const std::string source = plugin_source_folder(folder);
  // Tested apart from the reading, because read_manifest_file returns nullopt for a missing and
  // for a malformed manifest alike, and the two have different error texts.
  if (!exists(source + "/manifest.json")) return PluginInstallResult::failure("Missing manifest.json in plugin folder");
  auto manifest = read_manifest_file(source);
  if (!manifest) return PluginInstallResult::failure("Invalid manifest.json");
  auto facts = validate_manifest(*manifest);
  if (!facts) return PluginInstallResult::failure(facts.error());
  return install_checked(*manifest, *facts, [&](const std::string& target) -> std::expected<void, std::string> {
    auto copied = copy_plugin_folder(source, target);
    if (!copied) return std::unexpected("copy plugin: " + copied.error());
    return {};
  });
}

static bool has_package_extension(std::string_view name) {
  // Without this test the subtraction below would wrap around for a short name and substr would
  // throw.
  if (name.size() < kPackageExtension.size()) return false;
  std::string tail(name.substr(name.size() - kPackageExtension.size()));
  for (char& c : tail)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return tail == kPackageExtension;
}

PluginInstallResult plugins_install(const std::string& filePath) {
  struct stat st{};
  // The system call stops at the first NUL, so a path containing one would be looked up as a
  // shorter, different path.
  if (filePath.find('\0') != std::string::npos || ::stat(filePath.c_str(), &st) != 0)
    return PluginInstallResult::failure("File not found");
  if (S_ISDIR(st.st_mode)) return install_plugin_folder(filePath);
  if (!has_package_extension(filePath)) return PluginInstallResult::failure("File must have .tmplugin extension");
  // Only a regular file is read (never a pipe or a device, also behind a link), and only up to the limit.
  auto bytes = platform::read_whole_file(filePath, kMaxPackageBytes);
  if (!bytes) return PluginInstallResult::failure("read file: " + bytes.error());
  // The file was there for stat but can be gone by the time it is read.
  if (!*bytes) return PluginInstallResult::failure("File not found");
  return install_plugin_archive(**bytes);
}

PluginInstallResult plugins_install_from_buffer(const InstallBufferArgs& args) {
  if (args.fileName && !has_package_extension(*args.fileName))
    return PluginInstallResult::failure("File must have .tmplugin extension");
  // Base64 turns each 3 bytes, or a last part of them, into 4 characters, so 268,435,456 bytes
  // need 89,478,486 groups or 357,913,944 characters. Longer text is refused before any decoding.
  if (args.dataB64.size() > (kMaxPackageBytes + 2) / 3 * 4)
    return PluginInstallResult::failure("decode plugin bytes: " + platform::longer_than_text(kMaxPackageBytes));
  auto bytes = bridge::base64_decode(args.dataB64);
  if (!bytes)
    return PluginInstallResult::failure("decode plugin bytes: not canonical standard base64 (padded, no whitespace)");
  return install_plugin_archive(*bytes);
}

}  // namespace tesmoro::commands
