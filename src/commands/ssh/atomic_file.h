#pragma once
// Small private-file helpers for the host key record: a folder made 0700, a whole-file read that tells "absent"
// from "unreadable", and an atomic replace (temporary file in the same folder, flushed, renamed over the old).

#include <expected>
#include <optional>
#include <string>

namespace tesmoro::commands {

// Creates the folder and its missing parents with mode 0700; an existing folder is left as it is.
[[nodiscard]] std::expected<void, std::string> ensure_private_folder(const std::string& path);

// The file's bytes; nullopt when the file does not exist; a failure text when it exists but cannot be read.
[[nodiscard]] std::expected<std::optional<std::string>, std::string> read_whole_file(const std::string& path);

// Replaces the file with `content`, mode 0600, so that a reader sees the old or the new file, never a part.
[[nodiscard]] std::expected<void, std::string> replace_file_atomically(const std::string& path,
                                                                       const std::string& content);

}  // namespace tesmoro::commands
