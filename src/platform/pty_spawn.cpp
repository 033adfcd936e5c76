/*
 * Creates a pseudo-terminal and starts a program on it. open_pty returns the unlocked master side;
 * spawn_on_pty then asks that master for its slave's name and has the child open it as standard
 * input, output and error. The parent does not open the slave itself. The pid is returned without
 * waiting, so reaping the child is left to the caller.
 */
#include "platform/pty_spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tesmoro::platform {

PtyMaster::~PtyMaster() {
  if (fd_ >= 0) close(fd_);
}

bool PtyMaster::resize(std::uint16_t cols, std::uint16_t rows) const {
  winsize ws{};
  ws.ws_col = cols;
  ws.ws_row = rows;
  return ioctl(fd_, TIOCSWINSZ, &ws) == 0;
}

std::expected<PtyMaster, std::string> open_pty(std::uint16_t cols, std::uint16_t rows) {
  PtyMaster master(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
  if (master.fd() < 0) return std::unexpected(std::string("openpty: ") + std::strerror(errno));
  // The slave cannot be opened until unlockpt has succeeded. On failure the master's destructor
  // closes the descriptor.
  if (grantpt(master.fd()) != 0 || unlockpt(master.fd()) != 0)
    return std::unexpected(std::string("openpty: ") + std::strerror(errno));
  master.resize(cols, rows);
  return master;
}

std::expected<pid_t, std::string> spawn_on_pty(const PtyMaster& master, const std::string& program,
                                               const std::vector<std::string>& environment,
                                               const std::optional<std::string>& folder) {
  char slave[128];
  if (ptsname_r(master.fd(), slave, sizeof slave) != 0) return std::unexpected(std::string(std::strerror(errno)));
  // c_str() would end at an embedded NUL and start a different program from the one named.
  if (program.find('\0') != std::string::npos) return std::unexpected(std::string(std::strerror(EINVAL)));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Opened after setsid (the attributes act first), so the slave becomes the controlling terminal.
  posix_spawn_file_actions_addopen(&actions, 0, slave, O_RDWR, 0);
  posix_spawn_file_actions_adddup2(&actions, 0, 1);
  posix_spawn_file_actions_adddup2(&actions, 0, 2);
  if (folder) posix_spawn_file_actions_addchdir_np(&actions, folder->c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The child starts with no signal blocked and default handling, whatever the parent has set; a
  // signal the parent ignores would otherwise stay ignored across exec.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);

  // The pointers refer into `environment`, without copying, and the list must end in a null
  // pointer.
  std::vector<char*> envp;
  for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  std::string argv0 = program;
  char* argv[] = {argv0.data(), nullptr};
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, program.c_str(), &actions, &attr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return std::unexpected(std::string(std::strerror(rc)));
  return pid;
}

}  // namespace tesmoro::platform
