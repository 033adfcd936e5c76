// SSH benchmarks against the OpenSSH client on the same loopback sshd, printed as ratios:
//   shell throughput   a large `cat` through ssh_shell to the headless host's channel, vs `ssh -tt host cat`
//                      (and plain `ssh host cat`) into /dev/null;
//   keystroke echo     one character through ssh_input until its echo comes back, vs the same through
//                      `ssh -tt`;
//   exec round trip    ssh_exec "true" on an open connection, vs `ssh host true` over an open master connection.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/headless.h"
#include "support/sshd_fixture.h"
#include "support/temp_home.h"

extern char** environ;

using namespace tesmoro::testing;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

const std::size_t kFileBytes = std::size_t(std::getenv("TESMORO_BENCH_MIB") ? std::atoi(std::getenv("TESMORO_BENCH_MIB")) : 128) << 20;  // the file the throughput runs cat
constexpr int kEchoRounds = 200;
constexpr int kExecRounds = 40;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Child {
  pid_t pid = -1;
  int in = -1, out = -1;
};

// Starts argv with pipes on stdin and stdout (stdout to /dev/null when `to_null`).
Child start(const std::vector<std::string>& argv, bool to_null) {
  int in[2], out[2];
  pipe2(in, O_CLOEXEC);
  pipe2(out, O_CLOEXEC);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  if (to_null) posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  else posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  Child c;
  posix_spawn(&c.pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(in[0]);
  close(out[1]);
  c.in = in[1];
  c.out = out[0];
  return c;
}

int finish(Child& c) {
  if (c.in >= 0) close(c.in);
  if (c.out >= 0) close(c.out);
  int st = 0;
  waitpid(c.pid, &st, 0);
  return st;
}

// Reads the child's stdout until `needle` has been seen after the last call.
bool read_until(Child& c, const std::string& needle, std::string& seen) {
  char buf[4096];
  while (seen.find(needle) == std::string::npos) {
    pollfd p{c.out, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) return false;
    ssize_t n = read(c.out, buf, sizeof buf);
    if (n <= 0) return false;
    seen.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

struct Setup {
  // As root the runs log in as the fixture's throwaway user, whose /bin/sh and empty home keep the login
  // user's shell start-up files (which can be slow) out of the figures.
  SshdFixture sshd;
  TempHome home;
  std::string key;
  std::string file;
  std::string user;
};

std::vector<std::string> ssh_args(const Setup& s, std::vector<std::string> extra) {
  std::vector<std::string> a = {"/usr/bin/ssh", "-q", "-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=no", "-o",
                                "UserKnownHostsFile=/dev/null", "-o", "LogLevel=ERROR", "-i", s.key, "-p",
                                std::to_string(s.sshd.port())};
  a.insert(a.end(), extra.begin(), extra.end());
  return a;
}

double openssh_cat(const Setup& s, bool pty) {
  std::vector<std::string> extra;
  if (pty) extra.push_back("-tt");
  extra.insert(extra.end(), {s.user + "@127.0.0.1", "cat " + s.file});
  auto t = Clock::now();
  Child c = start(ssh_args(s, extra), true);
  finish(c);
  return seconds_since(t);
}


double ours_cat(Headless& app, const Setup& s, int channel) {
  // Built by the shell, so the echo of the typed line (readline echoes even under stty -echo) cannot match.
  const std::string marker = "END_OF_CAT", typed_marker = "END_OF\"\"_CAT";
  app.call("ssh_shell", {{"args", {{"sessionId", "b"}}}, {"onData", "__CHANNEL__:" + std::to_string(channel)}});
  std::string tail;
  app.call("ssh_input", {{"args", {{"sessionId", "b"}, {"data", "stty -echo; echo READY\n"}}}});
  while (tail.find("READY") == std::string::npos) {
    auto m = app.wait_message("ch", std::chrono::seconds(20));
    if (!m) return -1;
    if ((*m)["id"] == channel) tail += (*m)["msg"].get<std::string>();
  }
  tail.clear();
  auto t = Clock::now();
  app.call("ssh_input", {{"args", {{"sessionId", "b"}, {"data", "cat " + s.file + "; echo " + typed_marker + "\n"}}}});
  std::size_t bytes = 0;
  for (;;) {
    auto m = app.wait_message("ch", std::chrono::seconds(60));
    if (!m) {
      std::fprintf(stderr, "cat stalled after %zu bytes; tail: %s\n", bytes, json(tail).dump().c_str());
      return -1;
    }
    if ((*m)["id"] != channel) continue;
    const std::string& text = (*m)["msg"].get_ref<const std::string&>();
    bytes += text.size();
    tail = tail.substr(tail.size() > 64 ? tail.size() - 64 : 0) + text.substr(text.size() > 64 ? text.size() - 64 : 0);
    if (tail.find(marker) != std::string::npos) break;
  }
  double secs = seconds_since(t);
  app.call("ssh_dispose_shell", {{"sessionId", "b"}});
  app.wait_message("ev", std::chrono::seconds(20));
  if (bytes < kFileBytes) std::printf("  (warning: only %zu bytes arrived)\n", bytes);
  return secs;
}

double ours_echo(Headless& app) {
  app.call("ssh_shell", {{"args", {{"sessionId", "b"}}}, {"onData", "__CHANNEL__:90"}});
  app.call("ssh_input", {{"args", {{"sessionId", "b"}, {"data", "stty raw; cat\n"}}}});
  std::string seen;
  // Wait until cat echoes.
  for (int tries = 0; tries < 100; ++tries) {
    app.call("ssh_input", {{"args", {{"sessionId", "b"}, {"data", "q"}}}});
    auto m = app.wait_message("ch", std::chrono::milliseconds(500));
    if (m && (*m)["msg"].get<std::string>().find('q') != std::string::npos) break;
  }
  while (app.wait_message("ch", std::chrono::milliseconds(200))) {
  }
  std::vector<double> rounds;
  for (int i = 0; i < kEchoRounds; ++i) {
    auto t = Clock::now();
    app.send_call("ssh_input", {{"args", {{"sessionId", "b"}, {"data", "k"}}}});
    for (;;) {
      auto m = app.wait_message("ch", std::chrono::seconds(10));
      if (!m) return -1;
      if ((*m)["msg"].get<std::string>().find('k') != std::string::npos) break;
    }
    rounds.push_back(seconds_since(t));
  }
  app.call("ssh_dispose_shell", {{"sessionId", "b"}});
  app.wait_message("ev", std::chrono::seconds(20));
  return median(rounds);
}

double openssh_echo(const Setup& s) {
  Child c = start(ssh_args(s, {"-tt", s.user + "@127.0.0.1", "stty raw; echo GO; cat"}), false);
  std::string seen;
  if (!read_until(c, "GO", seen)) return -1;
  std::vector<double> rounds;
  for (int i = 0; i < kEchoRounds; ++i) {
    seen.clear();
    auto t = Clock::now();
    [[maybe_unused]] auto n = write(c.in, "k", 1);
    if (!read_until(c, "k", seen)) return -1;
    rounds.push_back(seconds_since(t));
  }
  kill(c.pid, SIGTERM);
  finish(c);
  return median(rounds);
}

double ours_exec(Headless& app) {
  std::vector<double> rounds;
  for (int i = 0; i < kExecRounds; ++i) {
    auto t = Clock::now();
    app.call("ssh_exec", {{"args", {{"sessionId", "b"}, {"command", "true"}}}});
    rounds.push_back(seconds_since(t));
  }
  return median(rounds);
}

double openssh_exec(const Setup& s) {
  std::string control = (s.home.path() / "cm").string();
  Child master = start(ssh_args(s, {"-M", "-N", "-o", "ControlPath=" + control, s.user + "@127.0.0.1"}), true);
  // The master is ready once a client can use it.
  for (int i = 0; i < 200; ++i) {
    Child probe = start(ssh_args(s, {"-o", "ControlPath=" + control, "-O", "check", "127.0.0.1"}), true);
    if (finish(probe) == 0) break;
    usleep(20000);
  }
  std::vector<double> rounds;
  for (int i = 0; i < kExecRounds; ++i) {
    auto t = Clock::now();
    Child c = start(ssh_args(s, {"-o", "ControlPath=" + control, s.user + "@127.0.0.1", "true"}), true);
    finish(c);
    rounds.push_back(seconds_since(t));
  }
  kill(master.pid, SIGTERM);
  finish(master);
  return median(rounds);
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  Setup s;
  s.key = s.sshd.make_user_key(s.home.path() / ".ssh", "ed25519").string();
  s.user = s.sshd.user();
  if (!s.sshd.password_user()) std::printf("note: logging in as %s, whose shell start-up files count too\n", s.user.c_str());
  std::string shared = "/tmp/tesmoro-bench-XXXXXX";
  if (!mkdtemp(shared.data())) return 1;
  chmod(shared.c_str(), 0755);
  s.file = shared + "/big.txt";
  {
    std::ofstream f(s.file, std::ios::binary);
    std::string line(127, 'x');
    line.push_back('\n');
    for (std::size_t n = 0; n < kFileBytes; n += line.size()) f << line;
  }
  Headless app(s.home.path().string());
  json connected = app.call("ssh_connect", {{"args", {{"sessionId", "b"}, {"host", "127.0.0.1"}, {"port", s.sshd.port()},
                                     {"username", s.user}, {"authType", "key"}, {"privateKeyPath", s.key}}}});
  if (connected["ok"] != json({{"ok", true}})) {
    std::printf("connect failed: %s\n", connected.dump().c_str());
    return 1;
  }

  const double mib = static_cast<double>(kFileBytes) / (1 << 20);
  double ours = ours_cat(app, s, 50), theirs_tty = openssh_cat(s, true), theirs = openssh_cat(s, false);
  std::printf("shell throughput (%.0f MiB cat): tesmoro %.1f MiB/s, ssh -tt %.1f MiB/s, ssh %.1f MiB/s\n", mib,
              mib / ours, mib / theirs_tty, mib / theirs);
  std::printf("  ratio tesmoro/ssh -tt: %.2f   tesmoro/ssh: %.2f   (above 1 is faster)\n", theirs_tty / ours,
              theirs / ours);
  double echo = ours_echo(app), echo_ref = openssh_echo(s);
  std::printf("keystroke echo (median of %d): tesmoro %.3f ms, ssh -tt %.3f ms, ratio %.2f (below 1 is faster)\n",
              kEchoRounds, echo * 1e3, echo_ref * 1e3, echo / echo_ref);
  double exec = ours_exec(app), exec_ref = openssh_exec(s);
  std::printf("exec round trip (median of %d): tesmoro %.1f ms, ssh over a master %.1f ms, ratio %.2f (below 1 is "
              "faster)\n",
              kExecRounds, exec * 1e3, exec_ref * 1e3, exec / exec_ref);
  unlink(s.file.c_str());
  rmdir(shared.c_str());
  return 0;
}
