#pragma once
// Private files that are replaced whole, for the local stores (hosts, secrets, known host keys, ...).
//
// A file is never written in place: the new content goes to a temporary file in the same folder (mode 0600),
// is flushed to disk, and is renamed over the old one, so a reader or a crash sees either the old content or
// the new, never a part. A read-modify-write by several running instances is kept whole by FileLock, an
// advisory lock on a lock file beside the data; every process of ours takes it around the read and the write.
// Failure texts are the operating system's ("Permission denied"); callers add the operation and the file name.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tesmoro::platform {

// Creates `folder` and any missing parents with mode 0700 and makes `folder` itself 0700 when it is ours and
// more open, so no other local user can list or enter it.
[[nodiscard]] std::expected<void, std::string> make_private_folder(const std::string& folder);

// The whole content of `path`; nullopt when it does not exist. A file that exists but cannot be read (no
// access, a folder, longer than `max_bytes`) is an error, never an empty content.
[[nodiscard]] std::expected<std::optional<std::string>, std::string> read_whole_file(const std::string& path,
                                                                                     std::size_t max_bytes);

// The failure text of a file over `max_bytes`, as read_whole_file gives it; writers that bound their files by
// the same limit refuse with it, so nothing is written that the next read would refuse.
std::string longer_than_text(std::size_t max_bytes);

// True when `path` is a regular file longer than `max_bytes`, one that read_whole_file refuses for its size.
[[nodiscard]] bool is_longer_than(const std::string& path, std::size_t max_bytes);

// Gives the file at `path` the second name `other` (a hard link, atomically replacing any earlier `other`), so
// it outlives the next replacement of `path` without being read or copied.
[[nodiscard]] std::expected<void, std::string> link_file_as(const std::string& path, const std::string& other);

// Replaces `path` with `content` atomically, as described above; the new file is 0600. On failure the old file
// is untouched and no temporary file is left behind. Call it holding the file's FileLock: it first removes the
// temporary files of earlier writes of `path` that a killed process left, which only a writer that holds the
// lock can know to be nobody's.
[[nodiscard]] std::expected<void, std::string> write_file_atomically(const std::string& path,
                                                                     std::string_view content);

// An exclusive advisory lock (flock) on a lock file, held until the object goes away. Taking it blocks while
// another process (or another FileLock of this one) holds it; within a process, pair it with a process-wide
// mutex taken first, so threads queue on the mutex rather than on the file.
class FileLock {
 public:
  // Opens (creating, mode 0600) `lock_path` and waits for the lock.
  [[nodiscard]] static std::expected<FileLock, std::string> acquire(const std::string& lock_path);
  FileLock(FileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileLock& operator=(FileLock&&) = delete;
  FileLock(const FileLock&) = delete;
  ~FileLock();

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace tesmoro::platform
