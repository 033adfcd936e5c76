#pragma once
// Local pseudo-terminal shells (the Linux stand-in for ConPTY): posix_openpt for the pair, posix_spawn with a
// new session whose controlling terminal is the slave side.

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <utility>
#include <string>
#include <vector>

namespace tesmoro::platform {

// Owns the master side's descriptor.
class PtyMaster {
 public:
  explicit PtyMaster(int fd = -1) : fd_(fd) {}
  PtyMaster(PtyMaster&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  PtyMaster& operator=(PtyMaster&& o) noexcept {
    std::swap(fd_, o.fd_);
    return *this;
  }
  ~PtyMaster();
  int fd() const { return fd_; }
  // Sets the terminal size (cells); false when the terminal refuses.
  bool resize(std::uint16_t cols, std::uint16_t rows) const;

 private:
  int fd_;
};

struct PtyChild {
  PtyMaster master;  // non-blocking, close-on-exec
  pid_t pid = -1;
};

// Opens a pseudo-terminal of cols x rows; the failure text names the step ("openpty: ...").
[[nodiscard]] std::expected<PtyMaster, std::string> open_pty(std::uint16_t cols, std::uint16_t rows);

// Starts `program` (looked up in PATH when it has no "/") without arguments on the terminal's slave side, in a
// session of its own, with exactly `environment` ("KEY=VALUE" each) and in `folder` when given. The failure is
// the operating system's error text.
[[nodiscard]] std::expected<pid_t, std::string> spawn_on_pty(const PtyMaster& master, const std::string& program,
                                                             const std::vector<std::string>& environment,
                                                             const std::optional<std::string>& folder);

}  // namespace tesmoro::platform
