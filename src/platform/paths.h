#pragma once
// Per-user folders on Linux: the home folder and the application data folder.

#include <optional>
#include <string>

namespace tesmoro::platform {

// The application identifier, also the name of the application data folder.
inline constexpr const char* kAppIdentifier = "com.tesmoro.app";

// The user's home folder as bytes: HOME when set and not empty, else the password database's entry for the
// process's own user; nullopt when neither gives one.
std::optional<std::string> home_folder();

// The application data folder: $XDG_DATA_HOME (when set and absolute) or ~/.local/share, joined with the
// identifier; nullopt without a home folder. Nothing is created.
std::optional<std::string> app_data_folder();

}  // namespace tesmoro::platform
