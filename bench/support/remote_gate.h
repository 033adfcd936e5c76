#pragma once
// A remote shell's start held at a gate, so a peer's login is never timed: the remote command begins with
// prefix(), which reports through one FIFO that the shell is up and then waits on another for the go. Both lie
// in a folder the server's login user reaches (the sshd is on loopback); the bench holds each FIFO open for
// reading and writing, so no open on either side blocks and no hang-up shows.

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace tesmoro::bench {

class RemoteGate {
 public:
  RemoteGate(const std::string& folder, const std::string& name)
      : ready_path_(folder + "/" + name + ".ready"), go_path_(folder + "/" + name + ".go") {
    ready_ = make(ready_path_);
    go_ = make(go_path_);
  }
  ~RemoteGate() {
    for (int fd : {ready_, go_})
      if (fd >= 0) close(fd);
    unlink(ready_path_.c_str());
    unlink(go_path_.c_str());
  }
  RemoteGate(const RemoteGate&) = delete;
  RemoteGate& operator=(const RemoteGate&) = delete;

  bool usable() const { return ready_ >= 0 && go_ >= 0; }
  // The remote command's start: report, then wait.
  std::string prefix() const { return "echo >" + ready_path_ + "; read go <" + go_path_ + "; "; }
  // Waits for the remote shell's report; false on the deadline.
  bool wait_ready(int timeout_ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    char c = 0;
    for (;;) {
      if (read(ready_, &c, 1) == 1 && c == '\n') return true;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
      pollfd p{ready_, POLLIN, 0};
      if (left <= 0 || poll(&p, 1, static_cast<int>(left)) < 0) return false;
    }
  }
  // Lets the remote command go on.
  bool open() { return write(go_, "\n", 1) == 1; }

 private:
  static int make(const std::string& path) {
    unlink(path.c_str());
    if (mkfifo(path.c_str(), 0666) != 0 || chmod(path.c_str(), 0666) != 0) return -1;
    return ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  }
  std::string ready_path_, go_path_;
  int ready_ = -1, go_ = -1;
};

}  // namespace tesmoro::bench
