#pragma once
// The local-disk forms of the file commands, for the built-in local host. Paths are used as given; failures
// are the operating-system error text. A path with a NUL is refused (kPathWithNul) before any I/O.

#include <dirent.h>

#include <cstdint>
#include <functional>
#include <expected>
#include <string>
#include <string_view>

#include "bridge/json.h"

namespace tesmoro::commands::local_files {

// Calls `visit` for each entry of the folder but "." and ".." in enumeration order until it returns a failure
// text, which is then the result; an enumeration failure is the operating-system error text.
[[nodiscard]] std::expected<void, std::string> for_each_entry(
    const std::string& path, const std::function<std::expected<void, std::string>(const dirent& entry)>& visit);
// {"files": [{name, size, type}]} or {"error"}; entries in enumeration order.
bridge::Json list_dir(const std::string& path);
// The file's length per its metadata (links followed), or nullopt when it cannot be read.
std::optional<std::uint64_t> metadata_size(const std::string& path);
// The whole file, reading at most `limit` + 1 bytes (more than `limit` means the file is over it).
[[nodiscard]] std::expected<std::string, std::string> read_file(const std::string& path, std::size_t limit);
// Creates or truncates the file and writes all bytes; a missing parent folder is a failure.
[[nodiscard]] std::expected<void, std::string> write_file(const std::string& path, std::string_view bytes);
// Opens for writing, creating when absent, leaving an existing file's content.
[[nodiscard]] std::expected<void, std::string> create_file(const std::string& path);
// Creates the folder and its missing parents; an existing folder is success.
[[nodiscard]] std::expected<void, std::string> make_dirs(const std::string& path);
// Renames, replacing an existing file but never an existing folder.
[[nodiscard]] std::expected<void, std::string> move(const std::string& from, const std::string& to);
// Removes a file, or (is_dir) a folder tree whose links are removed, never followed.
[[nodiscard]] std::expected<void, std::string> remove(const std::string& path, bool is_dir);
// Copies a file's content over `to` (created or replaced).
[[nodiscard]] std::expected<void, std::string> copy_file(const std::string& from, const std::string& to);

}  // namespace tesmoro::commands::local_files
