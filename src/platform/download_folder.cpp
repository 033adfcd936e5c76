/*
 * Finds the folder for downloads from the desktop's user-dirs.dirs file, falling back to Downloads
 * in the home folder. download_folder locates and reads the file, xdg_download_dir parses its
 * text, and the result is accepted only if it resolves to somewhere strictly below the home
 * folder.
 */
#include "platform/download_folder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/path_under.h"
#include "platform/paths.h"

namespace tesmoro::platform {

namespace fs = std::filesystem;

namespace {
constexpr std::string_view kKey = "XDG_DOWNLOAD_DIR=";
constexpr std::size_t kMaxUserDirsBytes = 64 * 1024;  // the file holds a dozen short lines
}  // namespace

// With home "/home/u", the line XDG_DOWNLOAD_DIR="$HOME/Files" gives "/home/u/Files". Other keys
// and unquoted values are skipped.
std::optional<std::string> xdg_download_dir(std::string_view user_dirs, const std::string& home) {
  std::optional<std::string> found;
  std::size_t pos = 0;
  while (pos < user_dirs.size()) {
    std::size_t end = user_dirs.find('\n', pos);
    if (end == std::string_view::npos) end = user_dirs.size();
    std::string_view line = user_dirs.substr(pos, end - pos);
    pos = end + 1;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (!line.starts_with(kKey)) continue;
    line.remove_prefix(kKey.size());
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.remove_suffix(1);
    // The length test keeps a lone quote from counting as both the opening and the closing one.
    if (line.size() < 2 || line.front() != '"' || line.back() != '"') continue;
    line = line.substr(1, line.size() - 2);
    std::string value;
    if (line.starts_with("$HOME")) {
      value = home + std::string(line.substr(5));
    } else {
      value = std::string(line);
    }
    found = value;  // the last assignment wins, as in a shell
  }
  // Only the last quoted assignment is judged: if it is relative, an earlier absolute one is not
  // used instead.
  if (!found || found->empty() || found->front() != '/') return std::nullopt;
  return found;
}

// Resolves symbolic links in the part of the path that exists, so a folder not yet created still
// compares. If that fails, only "." and ".." are folded.
static fs::path comparable(const fs::path& p) {
  std::error_code ec;
  fs::path canonical = fs::weakly_canonical(p, ec);
  return ec ? p.lexically_normal() : canonical;
}

std::optional<std::string> download_folder() {
  auto home = home_folder();
  if (!home) return std::nullopt;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored, like an unset one.
  const std::string config_dir = config && config[0] == '/' ? std::string(config) : *home + "/.config";
  std::ifstream in(config_dir + "/user-dirs.dirs", std::ios::binary);
  if (in) {
    std::string text(kMaxUserDirsBytes, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (auto xdg = xdg_download_dir(text, *home)) {
      const fs::path dir = comparable(*xdg);
      const fs::path base = comparable(*home);
      // The resolved forms serve only the comparison; the caller gets the path as configured.
      if (dir != base && path_lies_under(dir, base)) return xdg;
    }
  }
  return (fs::path(*home) / "Downloads").string();
}

}  // namespace tesmoro::platform
