#pragma once
// Owners of local file descriptors and folder enumerations, with the whole-buffer write and the checked close
// that file copies need.

#include <dirent.h>
#include <unistd.h>

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace tesmoro::commands {

class LocalFd {
 public:
  explicit LocalFd(int fd) : fd_(fd) {}
  LocalFd(LocalFd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  LocalFd& operator=(LocalFd&&) = delete;
  LocalFd(const LocalFd&) = delete;
  ~LocalFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  explicit operator bool() const { return fd_ >= 0; }
  int get() const { return fd_; }
  // Writes every byte (retrying short writes); the failure is the operating-system error text.
  [[nodiscard]] std::expected<void, std::string> write_all(std::string_view bytes) const;
  // Reads up to `max` bytes, retrying interruptions: the count, 0 at the end, or the error text.
  [[nodiscard]] std::expected<std::size_t, std::string> read_some(char* buffer, std::size_t max) const;
  // Closes now and reports a failure the system only tells at close.
  [[nodiscard]] std::expected<void, std::string> close();

 private:
  int fd_;
};

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};
using LocalDir = std::unique_ptr<DIR, DirCloser>;

}  // namespace tesmoro::commands
