#include "support/sshd_fixture.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <charconv>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace tesmoro::testing {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {
constexpr const char* kSshd = "/usr/sbin/sshd";
constexpr auto kStartLimit = std::chrono::seconds(15);
constexpr int kStartAttempts = 5;  // a port taken between choosing and binding is tried again
const std::string kUserPrefix = "tesmoro-pw-";
const std::string kFolderPrefix = "tesmoro-sshd-";
constexpr const char* kOwnerPrefix = "tesmoro test fixture of process ";

std::string random_hex(std::size_t n) {
  std::random_device rd;
  std::string out;
  const char* digits = "0123456789abcdef";
  for (std::size_t i = 0; i < n; ++i) out += digits[rd() % 16];
  return out;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

pid_t spawn(const std::vector<std::string>& argv, int out_fd) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (out_fd >= 0) {
    posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
    posix_spawn_file_actions_adddup2(&fa, out_fd, 2);
  } else {
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = -1;
  int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  return rc == 0 ? pid : -1;
}

// Starts sshd in a process group of its own that ends with the test process, even when the test crashes.
pid_t spawn_server(const std::vector<std::string>& argv, int log_fd) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid != 0) return pid;
  // Child: only async-signal-safe calls until exec.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent) _exit(127);
  setpgid(0, 0);
  int null_fd = open("/dev/null", O_RDONLY);
  dup2(null_fd, 0);
  dup2(log_fd, 1);
  dup2(log_fd, 2);
  execv(args[0], args.data());
  _exit(127);
}
}  // namespace

int run_program(const std::vector<std::string>& argv) {
  pid_t pid = spawn(argv, -1);
  if (pid < 0) return -1;
  int st = 0;
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::uint16_t free_loopback_port() {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

SshdFixture::SshdFixture(Options options) : options_(std::move(options)) {
  std::string pattern = (fs::temp_directory_path() / (kFolderPrefix + "XXXXXX")).string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
  // sshd reads authorized_keys as the logging-in user: the throwaway user must reach it.
  chmod(dir_.c_str(), 0711);
  // sshd (as root) refuses to start without its privilege separation folder.
  if (geteuid() == 0) mkdir("/run/sshd", 0755);
  if (passwd* pw = getpwuid(geteuid())) user_ = pw->pw_name;
  for (const char* type : {"ed25519", "ecdsa", "rsa"}) {
    fs::path key = dir_ / (std::string("host_") + type);
    std::vector<std::string> argv = {"/usr/bin/ssh-keygen", "-q", "-t", type, "-N", "", "-f", key.string()};
    if (std::string(type) == "rsa") argv.insert(argv.end(), {"-b", "2048"});
    if (run_program(argv) != 0) throw std::runtime_error("ssh-keygen for a host key failed");
  }
  std::ofstream(dir_ / "authorized_keys").close();
  chmod((dir_ / "authorized_keys").c_str(), 0644);
  if (geteuid() == 0) create_password_user();
  else password_skip_reason_ = "password logins need a throwaway local user, which only root can create";
  std::string failure;
  for (int attempt = 0; attempt < kStartAttempts; ++attempt)
    if (start_once(failure)) return;
  remove_password_user();
  throw std::runtime_error("sshd did not start: " + failure);
}

SshdFixture::~SshdFixture() {
  stop_server();
  remove_password_user();
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

bool SshdFixture::start_once(std::string& failure) {
  port_ = free_loopback_port();
  std::ofstream cfg(dir_ / "sshd_config");
  // sshd keeps the first value of a keyword: the test's own lines come first.
  for (const auto& line : options_.extra_config) cfg << line << "\n";
  cfg << "Port " << port_ << "\n"
      << "ListenAddress 127.0.0.1\n"
      << "HostKey " << (dir_ / "host_ed25519").string() << "\n"
      << "HostKey " << (dir_ / "host_ecdsa").string() << "\n"
      << "HostKey " << (dir_ / "host_rsa").string() << "\n"
      << "PidFile none\n"
      << "AuthorizedKeysFile " << (dir_ / "authorized_keys").string() << "\n"
      // The fixture's files live in a temporary folder that StrictModes would reject.
      << "StrictModes no\n"
      << "UsePAM no\n"
      << "PermitRootLogin yes\n"
      << "PubkeyAuthentication yes\n"
      << "PasswordAuthentication yes\n"
      << "KbdInteractiveAuthentication no\n"
      << "PermitEmptyPasswords no\n"
      << "LogLevel VERBOSE\n"
      << "Subsystem sftp internal-sftp\n";
  cfg.close();

  stop_server();
  int pipefd[2];
  if (pipe2(pipefd, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_ = spawn_server({kSshd, "-D", "-e", "-f", (dir_ / "sshd_config").string()}, pipefd[1]);
  close(pipefd[1]);
  if (pid_ < 0) {
    close(pipefd[0]);
    failure = "cannot run " + std::string(kSshd);
    return false;
  }
  log_fd_ = pipefd[0];
  {
    std::lock_guard<std::mutex> l(log_mutex_);
    log_.clear();
    log_closed_ = false;
  }
  if (pipe2(stop_pipe_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  log_reader_ = std::thread([this] {
    char buf[4096];
    for (;;) {
      // Per-connection children of sshd (in sessions of their own) keep the log pipe open after sshd has gone,
      // so the reader also stops on the stop pipe.
      pollfd fds[2] = {{log_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
      if (poll(fds, 2, -1) < 0 && errno == EINTR) continue;
      ssize_t n = (fds[1].revents & POLLIN) ? 0 : read(log_fd_, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      std::lock_guard<std::mutex> l(log_mutex_);
      if (n <= 0) {
        log_closed_ = true;
        log_cv_.notify_all();
        return;
      }
      log_.append(buf, static_cast<std::size_t>(n));
      log_cv_.notify_all();
    }
  });
  std::unique_lock<std::mutex> l(log_mutex_);
  log_cv_.wait_until(l, Clock::now() + kStartLimit, [&] {
    return log_.find("Server listening on") != std::string::npos || log_closed_;
  });
  if (log_.find("Server listening on") != std::string::npos) return true;
  failure = log_;
  l.unlock();
  stop_server();
  return false;
}

void SshdFixture::stop_server() {
  if (pid_ > 0) {
    // sshd and its per-connection children share a process group; the children hold the log pipe too.
    kill(-pid_, SIGTERM);
    int st = 0;
    waitpid(pid_, &st, 0);
    kill(-pid_, SIGKILL);
    pid_ = -1;
  }
  if (stop_pipe_[1] >= 0) {
    char c = 0;
    [[maybe_unused]] auto n = write(stop_pipe_[1], &c, 1);
  }
  if (log_reader_.joinable()) log_reader_.join();
  for (int& fd : stop_pipe_)
    if (fd >= 0) {
      close(fd);
      fd = -1;
    }
  if (log_fd_ >= 0) {
    close(log_fd_);
    log_fd_ = -1;
  }
}

// Field `n` (counted as proc(5) does, from 1) of /proc/`pid`/stat, one of those after the command name; empty
// when the process is gone.
static std::string stat_field(const std::string& pid, int n) {
  const std::string stat = read_file("/proc/" + pid + "/stat");
  const auto after_name = stat.rfind(')');  // the command name may hold spaces and parentheses
  if (after_name == std::string::npos) return "";
  std::istringstream fields(stat.substr(after_name + 1));
  std::string field;
  for (int i = 3; i <= n && fields >> field; ++i) {
  }
  return field;
}

std::size_t SshdFixture::kill_connections() {
  std::multimap<pid_t, pid_t> children;  // parent to child, for every process
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    pid_t pid = 0, parent = 0;
    if (std::from_chars(name.data(), name.data() + name.size(), pid).ec != std::errc{}) continue;
    const std::string ppid = stat_field(name, 4);
    if (std::from_chars(ppid.data(), ppid.data() + ppid.size(), parent).ec == std::errc{}) children.emplace(parent, pid);
  }
  std::vector<pid_t> todo = {pid_}, found;
  while (!todo.empty()) {
    const pid_t p = todo.back();
    todo.pop_back();
    for (auto [it, end] = children.equal_range(p); it != end; ++it) {
      found.push_back(it->second);
      todo.push_back(it->second);
    }
  }
  for (pid_t p : found) kill(p, SIGKILL);
  return found.size();
}

std::string process_start_time(pid_t pid) { return stat_field(std::to_string(pid), 22); }

// The comment recorded with a throwaway user: the process that made it.
static std::string owner_record(pid_t pid) {
  return kOwnerPrefix + std::to_string(pid) + " " + process_start_time(pid);
}

// Whether the process recorded in `comment` is gone; nullopt when the comment holds no record.
static std::optional<bool> owner_gone(const std::string& comment) {
  if (comment.rfind(kOwnerPrefix, 0) != 0) return std::nullopt;
  std::istringstream fields(comment.substr(std::strlen(kOwnerPrefix)));
  long pid = 0;
  std::string started;
  if (!(fields >> pid >> started) || pid <= 0) return std::nullopt;
  return process_start_time(static_cast<pid_t>(pid)) != started;
}

// Throwaway users of fixtures that ended without cleaning up (a crash, a sanitizer report, a kill): those whose
// recorded owner process is gone, whatever their folder, and those without a record whose folder is gone. The
// fixture's folder left behind goes with them.
static void remove_stale_throwaway_users() {
  std::vector<std::pair<std::string, fs::path>> stale;
  setpwent();
  while (passwd* pw = getpwent()) {
    std::string name = pw->pw_name;
    if (name.rfind(kUserPrefix, 0) != 0) continue;
    const fs::path folder = pw->pw_dir ? fs::path(pw->pw_dir).parent_path() : fs::path();
    auto gone = owner_gone(pw->pw_gecos ? pw->pw_gecos : "");
    if (gone ? *gone : !fs::exists(folder)) stale.emplace_back(name, folder);
  }
  endpwent();
  for (const auto& [name, folder] : stale) {
    run_program({"/usr/sbin/userdel", "-f", name});
    std::error_code ec;
    if (folder.filename().string().rfind(kFolderPrefix, 0) == 0) fs::remove_all(folder, ec);
  }
}

void SshdFixture::create_password_user() {
  remove_stale_throwaway_users();
  PasswordUser u{kUserPrefix + random_hex(6), random_hex(20)};
  fs::path home = dir_ / "pwhome";
  if (run_program({"/usr/sbin/useradd", "-M", "-N", "-s", "/bin/sh", "-d", home.string(), "-c",
                   owner_record(getpid()), u.name}) != 0) {
    password_skip_reason_ = "useradd failed, so no throwaway password user";
    return;
  }
  password_user_ = u;
  fs::create_directories(home);
  if (passwd* pw = getpwnam(u.name.c_str())) chown(home.c_str(), pw->pw_uid, pw->pw_gid);
  // chpasswd reads "name:password" on its standard input.
  fs::path input = dir_ / "chpasswd.in";
  std::ofstream(input) << u.name << ":" << u.password << "\n";
  std::string cmd = "/usr/sbin/chpasswd < '" + input.string() + "'";
  if (run_program({"/bin/sh", "-c", cmd}) != 0) password_skip_reason_ = "chpasswd failed";
  fs::remove(input);
}

void SshdFixture::remove_password_user() {
  if (!password_user_) return;
  // Forced: sshd's session processes of this user may still be on their way out.
  run_program({"/usr/sbin/userdel", "-f", password_user_->name});
  password_user_.reset();
}

std::string SshdFixture::user_home() const {
  passwd* pw = getpwnam(user().c_str());
  return pw && pw->pw_dir ? pw->pw_dir : "";
}

fs::path SshdFixture::make_user_key(const fs::path& folder, const std::string& type, const std::string& passphrase,
                                    const std::string& name) {
  fs::create_directories(folder);
  fs::path key = folder / (name.empty() ? "id_" + type + "_" + random_hex(4) : name);
  std::vector<std::string> argv = {"/usr/bin/ssh-keygen", "-q", "-t", type, "-N", passphrase, "-f", key.string()};
  if (type == "rsa") argv.insert(argv.end(), {"-b", "2048"});
  if (run_program(argv) != 0) throw std::runtime_error("ssh-keygen for a user key failed");
  std::ofstream(dir_ / "authorized_keys", std::ios::app) << read_file(key.string() + ".pub");
  return key;
}

std::string SshdFixture::host_key(const std::string& type) const {
  std::string pub = read_file(dir_ / ("host_" + type + ".pub"));
  auto second_space = pub.find(' ', pub.find(' ') + 1);
  return pub.substr(0, second_space);
}

bool SshdFixture::wait_log(const std::string& text, std::size_t from, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> l(log_mutex_);
  return log_cv_.wait_for(l, timeout, [&] {
    return (from <= log_.size() && log_.find(text, from) != std::string::npos) || log_closed_;
  }) && log_.find(text, from) != std::string::npos;
}

bool SshdFixture::wait_log_count(const std::string& text, std::size_t count, std::size_t from,
                                 std::chrono::milliseconds timeout) {
  for (std::size_t seen = 0; seen < count; ++seen) {
    if (!wait_log(text, from, timeout)) return false;
    from += log_since(from).find(text) + 1;
  }
  return true;
}

// The whole lines of `log` at or after `from`, without sshd's "\r\n": a line still being read is left for later.
static std::vector<std::string_view> complete_lines(const std::string& log, std::size_t from) {
  std::vector<std::string_view> lines;
  for (std::size_t end; from < log.size() && (end = log.find('\n', from)) != std::string::npos; from = end + 1) {
    std::string_view line(log.data() + from, end - from);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
  }
  return lines;
}

// The client port of a connection's first line, "Connection from 127.0.0.1 port P on 127.0.0.1 port S ...".
static std::optional<std::uint16_t> connection_start_port(std::string_view line) {
  constexpr std::string_view kStart = "Connection from 127.0.0.1 port ";
  if (!line.starts_with(kStart)) return std::nullopt;
  unsigned port = 0;
  auto [end, ec] = std::from_chars(line.data() + kStart.size(), line.data() + line.size(), port);
  if (ec != std::errc() || port == 0 || port > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(port);
}

// Whether `line` names the client port `port` ("127.0.0.1 port 41234", not a longer number).
static bool names_port(std::string_view line, std::uint16_t port) {
  const std::string name = "127.0.0.1 port " + std::to_string(port);
  for (auto at = line.find(name); at != std::string_view::npos; at = line.find(name, at + 1)) {
    const std::size_t after = at + name.size();
    if (after == line.size() || !std::isdigit(static_cast<unsigned char>(line[after]))) return true;
  }
  return false;
}

// The lines sshd ends a connection with: closed or reset by the client, or after a disconnect message either
// way ("Received disconnect" comes before "Disconnected from").
static bool ends_connection(std::string_view line) {
  for (std::string_view end : {"Connection closed by ", "Connection reset by ", "Disconnected from "})
    if (line.starts_with(end)) return true;
  return false;
}

std::vector<std::uint16_t> SshdFixture::wait_connections(std::size_t from, std::size_t count,
                                                         std::chrono::milliseconds timeout) {
  std::vector<std::uint16_t> ports;
  std::unique_lock<std::mutex> l(log_mutex_);
  log_cv_.wait_for(l, timeout, [&] {
    ports.clear();
    for (auto line : complete_lines(log_, from))
      if (auto port = connection_start_port(line); port && ports.size() < count) ports.push_back(*port);
    return ports.size() == count || log_closed_;
  });
  return ports;
}

std::optional<std::string> SshdFixture::wait_connection_end(std::uint16_t port, std::chrono::milliseconds timeout) {
  std::string lines;
  bool ended = false;
  std::unique_lock<std::mutex> l(log_mutex_);
  log_cv_.wait_for(l, timeout, [&] {
    lines.clear();
    ended = false;
    for (auto line : complete_lines(log_, 0))
      if (names_port(line, port)) {
        lines.append(line).append("\n");
        ended = ended || ends_connection(line);
      }
    return ended || log_closed_;
  });
  if (!ended) return std::nullopt;
  return lines;
}

std::size_t SshdFixture::log_size() {
  std::lock_guard<std::mutex> l(log_mutex_);
  return log_.size();
}

std::string SshdFixture::log_since(std::size_t from) {
  std::lock_guard<std::mutex> l(log_mutex_);
  return from < log_.size() ? log_.substr(from) : std::string();
}

}  // namespace tesmoro::testing
