#include "commands/pty/local_shell.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "commands/shell/output_scanner.h"
#include "commands/shell/shell_output.h"
#include "platform/pty_spawn.h"
#include "platform/paths.h"

extern char** environ;

namespace tesmoro::commands {

namespace {

constexpr std::size_t kTurnReadBytes = 256 * 1024;  // bytes read per turn and sent as one message
constexpr std::size_t kReadPiece = 65536;
constexpr int kPausedPollMs = 5;  // re-check of a page that is behind, on a host that cannot wake the shell

// An eventfd shared by the shell thread and the queue's notify function, which may outlive the thread, and the
// stop order of the application shutting down.
struct WakeFd {
  int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  std::atomic<bool> stop{false};
  ~WakeFd() {
    if (fd >= 0) close(fd);
  }
  void signal() const {
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = write(fd, &one, sizeof one);
  }
};

std::vector<std::string> shell_environment(const std::string& term, const std::vector<EnvVar>& vars) {
  std::vector<std::string> env;
  auto set = [&](const std::string& key, const std::string& value) {
    for (auto& e : env)
      if (e.compare(0, key.size() + 1, key + "=") == 0) {
        e = key + "=" + value;
        return;
      }
    env.push_back(key + "=" + value);
  };
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  set("TERM", term);
  for (const EnvVar& v : vars)
    if (usable_env_key(v.key)) set(v.key, v.value);
  return env;
}

class LocalShell {
 public:
  LocalShell(LocalShellStart start, ShellReceiver commands, platform::PtyMaster master, pid_t pid,
             std::shared_ptr<WakeFd> wake, SharedText home)
      : start_(std::move(start)), commands_(std::move(commands)), master_(std::move(master)), pid_(pid),
        wake_(std::move(wake)), output_(*start_.app, start_.channel, start_.session_id, start_.cwd, std::move(home)) {
    output_.set_waker([wake = wake_] { wake->signal(); });
  }
  void run() {
    for (;;) {
      if (wake_->stop.load() || !serve_commands()) break;
      write_input();
      bool paused = !output_.ready();
      pollfd fds[2] = {{master_.fd(), 0, 0}, {wake_->fd, POLLIN, 0}};
      if (!paused) fds[0].events |= POLLIN;
      if (!pending_input_.empty()) fds[0].events |= POLLOUT;
      // A hung-up terminal (the shell exited) reports POLLHUP even unasked: while the page is behind and nothing
      // is to be written, the terminal stays out of the wait, or the wait would return at once, again and again.
      if (fds[0].events == 0) fds[0].fd = -1;
      // The page's progress signals the wake descriptor; a host that cannot tell is asked again shortly.
      int n = poll(fds, 2, paused && !output_.woken_on_progress() ? kPausedPollMs : -1);
      if (n < 0 && errno != EINTR) break;
      if (fds[1].revents & POLLIN) {
        std::uint64_t count;
        [[maybe_unused]] auto r = read(wake_->fd, &count, sizeof count);
      }
      if (!paused && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) && !read_output()) break;
    }
    // The end: the process is killed, the end announced, then everything released.
    kill(pid_, SIGKILL);
    output_.closed();
    master_ = platform::PtyMaster();
    int status;
    waitpid(pid_, &status, 0);
  }

 private:
  // Commands come before output; false on a close order or a closed queue.
  bool serve_commands() {
    while (auto command = commands_.try_pop()) {
      if (std::holds_alternative<ShellCommand::Close>(command->message)) return false;
      if (auto* data = std::get_if<ShellCommand::Data>(&command->message)) pending_input_ += data->text;
      if (auto* resize = std::get_if<ShellCommand::Resize>(&command->message))
        master_.resize(resize->cols, resize->rows);  // pixel sizes play no part
    }
    return !commands_.finished();
  }

  void write_input() {
    while (!pending_input_.empty()) {
      ssize_t n = write(master_.fd(), pending_input_.data(), pending_input_.size());
      if (n > 0) {
        pending_input_.erase(0, static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
      pending_input_.clear();  // the terminal is gone: later input goes nowhere
      return;
    }
  }

  // False once the terminal's output has ended (the shell and everything on the terminal exited).
  bool read_output() {
    batch_.clear();
    char buf[kReadPiece];
    bool ended = false;
    while (batch_.size() < kTurnReadBytes) {
      ssize_t n = read(master_.fd(), buf, sizeof buf);
      if (n > 0) {
        batch_.append(buf, static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      ended = !(n < 0 && errno == EAGAIN);
      break;
    }
    output_.stdout_chunk(batch_);
    return !ended;
  }

  LocalShellStart start_;
  ShellReceiver commands_;
  platform::PtyMaster master_;
  pid_t pid_;
  std::shared_ptr<WakeFd> wake_;
  ShellOutput output_;
  std::string pending_input_;
  std::string batch_;
};

}  // namespace

std::string local_shell_program(const std::optional<std::string>& local_shell_path) {
  if (local_shell_path && !trim_white_space(*local_shell_path).empty()) return *local_shell_path;
  if (const char* shell = std::getenv("SHELL"); shell && bridge::utf8_lossy(shell) == shell) return shell;
  return "/bin/sh";
}

std::expected<void, std::string> spawn_local_shell(LocalShellStart start, ShellReceiver commands,
                                                   runtime::OwnerThreads& owners) {
  auto master = platform::open_pty(start.cols, start.rows);
  if (!master) return std::unexpected(master.error());
  const auto home_folder = platform::home_folder();
  auto pid = platform::spawn_on_pty(*master, local_shell_program(start.local_shell_path),
                                    shell_environment(start.term, start.environment), home_folder);
  if (!pid) return std::unexpected("spawn shell: " + pid.error());

  auto home = std::make_shared<runtime::FifoMutex<std::optional<std::string>>>();
  if (home_folder) {
    std::string text = bridge::utf8_lossy(*home_folder);
    *home->lock() = text;
    // A directory already known (an earlier shell of this session) is kept.
    auto dir = start.cwd->lock();
    if (!*dir) *dir = text;
  }
  auto wake = std::make_shared<WakeFd>();
  if (wake->fd < 0) {
    kill(*pid, SIGKILL);
    waitpid(*pid, nullptr, 0);
    return std::unexpected("spawn shell: " + std::string(std::strerror(errno)));
  }
  commands.set_notify([wake] { wake->signal(); });
  auto shell = std::make_unique<LocalShell>(std::move(start), std::move(commands), std::move(*master), *pid, wake,
                                            std::move(home));
  owners.start([shell = std::shared_ptr<LocalShell>(std::move(shell))] { shell->run(); },
               [wake] {
                 wake->stop = true;
                 wake->signal();
               });
  return {};
}

}  // namespace tesmoro::commands
