/*
 * Runs the server as a child on one end of a socket pair and serves the other end as a byte
 * stream. A reader thread passes incoming bytes to the receiver until the stream ends or fails,
 * while writes go out on the caller's thread. The receiver must therefore outlive the reader,
 * which close() joins; the destructor calls close() too.
 */
#include "sftp_server_pipe.h"

#include <signal.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace tesmoro::testing {

SftpServerPipe::SftpServerPipe(const std::string& dir, const std::vector<std::string>& args,
                               std::optional<uid_t> run_as) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) throw std::runtime_error("socketpair");
  // Built before the fork because allocating is not async-signal-safe. The strings are all in
  // place before pointers to them are taken, since growing the vector could move them.
  std::vector<std::string> argv_store = {kSftpServerBinary};
  argv_store.insert(argv_store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_store) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    // Only async-signal-safe calls from here to exec.
    if (dup2(fds[1], 0) < 0 || dup2(fds[1], 1) < 0 || chdir(dir.c_str()) != 0) _exit(126);
    // Groups and gid change first, as setuid gives up the privilege they need.
    if (run_as && (setgroups(0, nullptr) != 0 || setgid(*run_as) != 0 || setuid(*run_as) != 0)) _exit(126);
    execv(kSftpServerBinary, argv.data());
    _exit(127);
  }
  ::close(fds[1]);
  fd_ = fds[0];
}

SftpServerPipe::~SftpServerPipe() { close(); }

void SftpServerPipe::start(Receiver& receiver) {
  reader_ = std::thread([this, &receiver] {
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n > 0) {
        receiver.on_bytes(std::string_view(buf, static_cast<std::size_t>(n)));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      receiver.on_end(n == 0 ? "the server closed the stream" : std::strerror(errno));
      return;
    }
  });
}

std::expected<void, std::string> SftpServerPipe::write(std::string bytes) {
  // Held for the whole loop, so a partial send cannot let another caller's bytes in between.
  std::lock_guard<std::mutex> l(write_mutex_);
  std::size_t off = 0;
  while (off < bytes.size()) {
    // With MSG_NOSIGNAL a vanished peer gives an error instead of a SIGPIPE that would end the
    // test process.
    ssize_t n = ::send(fd_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::unexpected(std::string(std::strerror(errno)));
    off += static_cast<std::size_t>(n);
  }
  return {};
}

void SftpServerPipe::kill_server() {
  if (pid_ > 0) ::kill(pid_, SIGKILL);
}

void SftpServerPipe::close() {
  if (closed_) return;
  closed_ = true;
  ::shutdown(fd_, SHUT_WR);
  // The server has nothing left to do for us; killing it ends its side, so the reader sees the end.
  if (pid_ > 0) ::kill(pid_, SIGKILL);
  // Joined before the descriptor is closed, so the reader never uses a closed or reused number.
  if (reader_.joinable()) reader_.join();
  int status = 0;
  if (pid_ > 0) waitpid(pid_, &status, 0);
  ::close(fd_);
}

}  // namespace tesmoro::testing
