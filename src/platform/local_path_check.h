#pragma once
// Whether a local path given by the page may be read or written by a transfer: it must lie in the user's
// home folder or the system's temporary folder once every link on its way is resolved.

#include <expected>
#include <string>
#include <string_view>

namespace tesmoro::platform {

inline constexpr std::string_view kInvalidLocalPath = "Invalid local path";
inline constexpr std::string_view kLocalPathOutside = "Local path must be within the home directory or system temp";

// Nothing when the path may be used, else one of the two texts above. The path's deepest existing part is
// resolved with realpath (so a link inside the home folder cannot lead outside it) and the rest, which does
// not exist yet, is joined with its "." and ".." resolved. A part that exists but cannot be resolved (a
// dangling link, which a create would follow anywhere) is refused.
[[nodiscard]] std::expected<void, std::string> check_local_path(std::string_view path);

// The system's temporary folder: TMPDIR when set and absolute, else /tmp.
std::string temp_folder();

}  // namespace tesmoro::platform
