#pragma once
// The refusal of a file path that holds a NUL. Local paths reach the system as C strings, so a NUL would
// silently cut one to another file (a write of "keep.txt\0.bak" replaces keep.txt); OpenSSH's SFTP server ends
// the whole session on a path with one. Local and remote file operations refuse such a path before any I/O.

#include <string_view>

namespace tesmoro::commands {

inline constexpr std::string_view kPathWithNul = "Path contains a NUL character";

inline bool has_nul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

}  // namespace tesmoro::commands
