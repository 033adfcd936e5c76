#pragma once
// Restarting the program: the executable at the path it was started from (which an installed update has
// replaced), with the same arguments and environment.

#include <expected>
#include <string>

namespace tesmoro::host {

// The path of the running executable, read once at first use (before any update can replace the file).
const std::string& executable_path();

// Starts a new process of the executable; the current one is left to end.
[[nodiscard]] std::expected<void, std::string> spawn_new_instance();

}  // namespace tesmoro::host
