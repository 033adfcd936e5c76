/*
 * Wraps the raw read, write and close calls so that interruptions are retried or absorbed and
 * other failures come back as text.
 */
#include "commands/sftp/local_fd.h"

#include <cerrno>

#include "platform/os_error.h"

namespace tesmoro::commands {

std::expected<void, std::string> LocalFd::write_all(std::string_view bytes) const {
  std::size_t off = 0;
  while (off < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + off, bytes.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(platform::os_error_text(errno));
    off += static_cast<std::size_t>(n);
  }
  return {};
}

std::expected<std::size_t, std::string> LocalFd::read_some(char* buffer, std::size_t max) const {
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, max);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(platform::os_error_text(errno));
  }
}

std::expected<void, std::string> LocalFd::close() {
  // The descriptor is forgotten before closing, so the destructor cannot close the same number
  // again.
  const int fd = fd_;
  fd_ = -1;
  // Linux has released the descriptor even on EINTR, so closing is not retried.
  if (::close(fd) != 0 && errno != EINTR) return std::unexpected(platform::os_error_text(errno));
  return {};
}

}  // namespace tesmoro::commands
