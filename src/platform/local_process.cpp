/*
 * Runs one shell command and collects its output. Both pipes are made first, the child is spawned
 * with their write ends as its standard output and error, and the parent then closes its own
 * copies of those ends. One loop polls the read ends, drains them and reaps the child, until both
 * pipes have closed and the exit is known, or the deadline passes and the whole group is killed.
 */
#include "platform/local_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "runtime/blocking.h"

extern char** environ;

namespace tesmoro::platform {

namespace {

constexpr std::size_t kReadChunk = 65536;  // bytes per read

struct Pipe {
  int fd[2] = {-1, -1};
  ~Pipe() {
    for (int f : fd)
      if (f >= 0) close(f);
  }
};

std::string os_error(const char* what, int err) { return std::string(what) + ": " + std::strerror(err); }

// Reads what is there; false once the pipe has closed.
bool drain(int& fd, std::string& into, std::size_t cap) {
  char buf[kReadChunk];
  ssize_t n = read(fd, buf, sizeof buf);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  if (n <= 0) {
    close(fd);
    fd = -1;
    return false;
  }
  // Keeps only what still fits under the cap: with a cap of 100 and 90 bytes held, a read of 50
  // keeps 10. The inner min stops the unsigned subtraction from wrapping if `into` is already
  // longer than the cap. The surplus has still been read, so the child does not block on a full
  // pipe.
  std::size_t keep = std::min<std::size_t>(static_cast<std::size_t>(n), cap - std::min(cap, into.size()));
  into.append(buf, keep);
  return true;
}

}  // namespace

std::expected<ProcessResult, std::string> run_shell_command(const std::string& command,
                                                            const std::optional<std::string>& folder,
                                                            std::size_t cap, const runtime::Deadline& deadline) {
  Pipe out, err;
  // Close-on-exec keeps these descriptors out of the shell; the dup2 copies on 1 and 2 do not
  // carry the flag.
  if (pipe2(out.fd, O_CLOEXEC) != 0 || pipe2(err.fd, O_CLOEXEC) != 0) return std::unexpected(os_error("pipe", errno));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.fd[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err.fd[1], 2);
  if (folder) posix_spawn_file_actions_addchdir_np(&actions, folder->c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A group of its own, so that a time-out ends the command's children too.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);

  char sh[] = "/bin/sh", dash_c[] = "-c";
  std::string text = command;
  char* argv[] = {sh, dash_c, text.data(), nullptr};
  pid_t pid = -1;
  int rc = posix_spawn(&pid, "/bin/sh", &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return std::unexpected(os_error("spawn /bin/sh", rc));
  // While the parent holds a write end, the read end cannot report end of file and the loop would
  // run until the deadline. The -1 keeps the destructor from closing the same number again.
  close(out.fd[1]);
  out.fd[1] = -1;
  close(err.fd[1]);
  err.fd[1] = -1;

  ProcessResult result;
  runtime::BlockingScope blocking;
  bool exited = false;
  int status = 0;
  // A background process that inherited a pipe keeps this going after the shell itself has exited.
  while (out.fd[0] >= 0 || err.fd[0] >= 0 || !exited) {
    if (deadline.expired()) {
      kill(-pid, SIGKILL);
      if (!exited) waitpid(pid, &status, 0);
      return ProcessResult{true, {}, {}, 0};
    }
    if (!exited && waitpid(pid, &status, WNOHANG) == pid) exited = true;
    pollfd fds[2];
    nfds_t n = 0;
    if (out.fd[0] >= 0) fds[n++] = {out.fd[0], POLLIN, 0};
    if (err.fd[0] >= 0) fds[n++] = {err.fd[0], POLLIN, 0};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline.remaining()).count();
    // Without open pipes only the exit is awaited, which poll cannot see: look again shortly.
    int wait_ms = static_cast<int>(std::clamp<long long>(left, 0, n == 0 ? 10 : 1000));
    if (n == 0) {
      poll(nullptr, 0, wait_ms);
      continue;
    }
    if (poll(fds, n, wait_ms) <= 0) continue;
    for (nfds_t i = 0; i < n; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      if (fds[i].fd == out.fd[0]) drain(out.fd[0], result.stdout_bytes, cap);
      else drain(err.fd[0], result.stderr_bytes, cap);
    }
  }
  // An exit status of 3 gives 3; a death by SIGKILL (9) gives 128 + 9 = 137.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  return result;
}

}  // namespace tesmoro::platform
