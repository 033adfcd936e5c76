#pragma once
// The user's download folder, where the file panel saves downloads.

#include <optional>
#include <string>
#include <string_view>

namespace tesmoro::platform {

// XDG_DOWNLOAD_DIR of the user's user-dirs.dirs ($XDG_CONFIG_HOME, else ~/.config) when it lies strictly
// inside the home folder, else ~/Downloads; nullopt without a home folder. The folder may not exist yet.
std::optional<std::string> download_folder();

// The XDG_DOWNLOAD_DIR value of a user-dirs.dirs text with "$HOME" expanded; nullopt when it has none or the
// value is not an absolute path.
std::optional<std::string> xdg_download_dir(std::string_view user_dirs, const std::string& home);

}  // namespace tesmoro::platform
