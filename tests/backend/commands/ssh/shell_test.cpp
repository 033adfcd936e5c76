// Remote interactive shells on a real connection: start command, terminal size, directory tracking, the end
// event, replacement, keep-alive, rekeys and a slow page.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <thread>

#include "commands/shell/output_scanner.h"
#include "commands/ssh/exec.h"
#include "commands/ssh/shell_commands.h"
#include "commands/ssh/ssh_test_support.h"
#include "commands/ssh/working_dir.h"
#include "support/recording_host.h"

namespace tesmoro::commands {
namespace {

using namespace std::chrono_literals;
using testing::SshdFixture;

constexpr auto kWait = 20s;

// Forwards one TCP connection to a target until told to swallow everything (a network that went silent).
class BlackholeProxy {
 public:
  explicit BlackholeProxy(std::uint16_t target) : target_(target) {
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listen_fd_, 1);
    socklen_t len = sizeof a;
    getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    pipe2(stop_, O_CLOEXEC);
    thread_ = std::thread([this] { serve(); });
  }
  ~BlackholeProxy() {
    char c = 0;
    [[maybe_unused]] auto n = write(stop_[1], &c, 1);
    thread_.join();
    for (int fd : {listen_fd_, stop_[0], stop_[1]}) close(fd);
  }
  std::uint16_t port() const { return port_; }
  void blackhole() { silent_ = true; }

 private:
  void serve() {
    pollfd first[2] = {{listen_fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    poll(first, 2, -1);
    if (!(first[0].revents & POLLIN)) return;
    int client = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(target_);
    connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a);
    char buf[65536];
    for (;;) {
      pollfd fds[3] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      poll(fds, 3, -1);
      if (fds[2].revents) break;
      for (int i = 0; i < 2; ++i) {
        if (!fds[i].revents) continue;
        ssize_t n = read(fds[i].fd, buf, sizeof buf);
        if (n <= 0) goto done;
        // Silent: everything is swallowed, nothing is closed.
        if (!silent_) [[maybe_unused]] auto w = write(i == 0 ? server : client, buf, static_cast<std::size_t>(n));
      }
    }
  done:
    close(client);
    close(server);
  }
  std::uint16_t target_, port_ = 0;
  int listen_fd_ = -1;
  int stop_[2] = {-1, -1};
  std::atomic<bool> silent_{false};
  std::thread thread_;
};

class SshShell : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { sshd_ = new SshdFixture(SshdFixture::Options{{"RekeyLimit 1M"}}); }
  static void TearDownTestSuite() {
    delete sshd_;
    sshd_ = nullptr;
  }
  void SetUp() override {
    app_.attach_host(host_);
    key_ = sshd_->make_user_key(home_.ssh_dir(), "ed25519").string();
    auto outcome = ssh_connect(state_, testing::key_login(*sshd_, "s", key_));
    ASSERT_FALSE(outcome.error) << *outcome.error;
  }
  std::string start(std::uint32_t channel, ShellArgs args = {}) {
    if (args.sessionId.empty()) args.sessionId = "s";
    return ssh_shell(app_, state_, args, bridge::ChannelRef{channel}).error.value_or("");
  }
  // Connects `session` with a keep-alive probe every second (through `port` when given) and starts a shell on
  // channel 1 there; "" or the failure text.
  std::string start_with_fast_keepalive(const std::string& session, std::optional<std::uint16_t> port = {}) {
    auto args = testing::key_login(*sshd_, session, key_);
    if (port) args.port = *port;
    args.keepaliveInterval = 1;
    if (auto error = ssh_connect(state_, args).error) return *error;
    ShellArgs shell;
    shell.sessionId = session;
    return start(1, shell);
  }
  // A shell on `session` through `proxy`, up and answering, and then the network goes silent.
  void start_then_silence(BlackholeProxy& proxy, const std::string& session) {
    // The host key record is per host and port: the proxy's port is a first use.
    ASSERT_EQ(start_with_fast_keepalive(session, proxy.port()), "");
    type("echo up$((1+1))\n", session);
    ASSERT_TRUE(host_.wait_text(1, "up2", kWait));
    proxy.blackhole();
  }
  void type(const std::string& text, const std::string& session = "s") { ssh_input(state_, InputArgs{session, text}); }
  std::size_t closed_events(const std::string& session = "s") {
    return host_.event_count("ssh:shellClosed", "\"" + session + "\"");
  }
  bool wait_closed(std::size_t count, const std::string& session = "s") {
    return host_.wait_events("ssh:shellClosed", "\"" + session + "\"", count, kWait);
  }

  static SshdFixture* sshd_;
  testing::SshTestHome home_;
  testing::RecordingHost host_;
  App app_{std::span<const CommandRow>{}};
  SshState state_;
  std::string key_;
};
SshdFixture* SshShell::sshd_ = nullptr;

TEST_F(SshShell, StartCommandEnvironmentTermAndSize) {
  ShellArgs args;
  args.cols = 0;
  args.rows = 5000;
  args.termEnv = "vt100";
  args.environmentVariables = std::vector<EnvVar>{{"VAL", "a $HOME `x` b\nc"}, {"1BAD", "z"}, {"Q", "it's"}};
  ASSERT_EQ(start(1, args), "");
  type("printf 'S%sE|T%s|Q%s|' \"$VAL\" \"$TERM\" \"$Q\"; stty size; echo DONE$((1+1))\n");
  ASSERT_TRUE(host_.wait_text(1, "DONE2", kWait)) << host_.text(1);
  // The value arrives unchanged (the newline shown as the terminal's CR LF); nothing in it ran.
  EXPECT_NE(host_.text(1).find("Sa $HOME `x` b\r\ncE|Tvt100|Qit's|"), std::string::npos) << host_.text(1);
  EXPECT_NE(host_.text(1).find("24 80"), std::string::npos);
  ssh_resize(state_, ResizeArgs{"s", 100, 30, std::nullopt, std::nullopt});
  ssh_resize(state_, ResizeArgs{"s", 0, 30, std::nullopt, std::nullopt});  // ignored
  type("stty size; echo R$((2+2))\n");
  ASSERT_TRUE(host_.wait_text(1, "R4", kWait));
  EXPECT_NE(host_.text(1).find("30 100"), std::string::npos);

  ShellArgs refused;
  refused.environmentVariables = std::vector<EnvVar>{{"A", std::string("x\0y", 3)}};
  EXPECT_EQ(start(2, refused), "Environment variable A contains a NUL character");
  EXPECT_EQ(closed_events(), 0u);
  ShellArgs unknown;
  unknown.sessionId = "nobody";
  EXPECT_EQ(start(3, unknown), "Not connected");
  unknown.environmentVariables = refused.environmentVariables;  // an unknown session is told so first
  EXPECT_EQ(start(3, unknown), "Not connected");
}

TEST_F(SshShell, DirectoryReportsTitlesAndTheHomeProbe) {
  ASSERT_EQ(start(1), "");
  EXPECT_EQ(ssh_get_cwd(state_, "s"), std::nullopt);
  type("printf '\\033]7;file://h/tmp/My%%20Dir\\007'; echo A$((1+1))\n");
  ASSERT_TRUE(host_.wait_text(1, "A2", kWait));
  EXPECT_EQ(ssh_get_cwd(state_, "s"), "/tmp/My Dir");

  // The probe learns the home folder on a channel of its own.
  SharedText home = state_.sessions.lock()->at("s").home_dir;
  const std::string expected_home = sshd_->user_home();
  auto deadline = std::chrono::steady_clock::now() + kWait;
  while (*home->lock() != expected_home && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  ASSERT_EQ(*home->lock(), expected_home);
  type("printf '\\033]0;u@h: ~/src\\007'; echo B$((1+1))\n");
  ASSERT_TRUE(host_.wait_text(1, "B2", kWait));
  EXPECT_EQ(ssh_get_cwd(state_, "s"), expected_home + "/src");
  EXPECT_EQ(ssh_get_cwd(state_, "other"), std::nullopt);
}

TEST_F(SshShell, SecondShellReplacesTheFirstAndEveryEndIsAnnouncedOnce) {
  ASSERT_EQ(start(1), "");
  ASSERT_EQ(start(2), "");
  ASSERT_TRUE(wait_closed(1));
  type("echo B$((1+1))\n");
  ASSERT_TRUE(host_.wait_text(2, "B2", kWait));
  EXPECT_EQ(host_.text(1).find("B2"), std::string::npos);

  EXPECT_TRUE(ssh_dispose_shell(state_, "s"));
  EXPECT_TRUE(ssh_dispose_shell(state_, "s"));
  ASSERT_TRUE(wait_closed(2));

  ASSERT_EQ(start(3), "");
  type("exit\n");
  ASSERT_TRUE(wait_closed(3));
  type("echo nowhere\n");  // the shell is gone: dropped without a word

  ASSERT_EQ(start(4), "");
  EXPECT_TRUE(ssh_disconnect(state_, "s"));
  ASSERT_TRUE(wait_closed(4));
  EXPECT_EQ(closed_events(), 4u);
}

TEST_F(SshShell, DisconnectWithARunningShellTellsTheServerGoodbye) {
  ASSERT_EQ(start(1), "");
  type("echo up$((2+3))\n");
  ASSERT_TRUE(host_.wait_text(1, "up5", kWait));
  const std::size_t log_at = sshd_->log_size();
  EXPECT_TRUE(ssh_disconnect(state_, "s"));
  ASSERT_TRUE(wait_closed(1));
  EXPECT_TRUE(sshd_->wait_log("Received disconnect", log_at, std::chrono::seconds(10))) << sshd_->log_since(log_at);
}

TEST_F(SshShell, KeepAliveEndsABlackholedConnectionAndItsShell) {
  BlackholeProxy proxy(sshd_->port());
  ASSERT_NO_FATAL_FAILURE(start_then_silence(proxy, "p"));
  auto dropped_at = std::chrono::steady_clock::now();
  ASSERT_TRUE(wait_closed(1, "p"));
  // Four silent intervals of one second.
  EXPECT_GE(std::chrono::steady_clock::now() - dropped_at, 3s);
  auto out = exec_on_session(state_, ExecArgs{"p", "true", std::nullopt}, 5000);
  ASSERT_TRUE(out.error);
  EXPECT_NE(out.error->find("Keep-alive"), std::string::npos) << *out.error;
  // The entry stays until it is disconnected; the other session is untouched.
  EXPECT_EQ(state_.sessions.lock()->count("p"), 1u);
  EXPECT_EQ(exec_on_session(state_, ExecArgs{"s", "echo fine", std::nullopt}, 10000).stdout_text, "fine\n");
}

TEST_F(SshShell, OutputThroughServerRekeysArrivesWhole) {
  ASSERT_EQ(start(1), "");
  // Three megabytes with a rekey every megabyte: the host key is checked again each time and still matches.
  type("stty -echo; head -c 3000000 /dev/zero | tr '\\0' '\\132'; echo; echo END$((1+1))\n");
  ASSERT_TRUE(host_.wait_text(1, "END2", 60s));
  std::string text = host_.text(1);
  EXPECT_EQ(std::count(text.begin(), text.end(), 'Z'), 3000000);
  EXPECT_EQ(exec_on_session(state_, ExecArgs{"s", "echo alive", std::nullopt}, 10000).stdout_text, "alive\n");
}

TEST_F(SshShell, ASlowPagePausesOnlyItsOwnChannel) {
  host_.force_backlog(1, std::size_t(1) << 30);
  ASSERT_EQ(start(1), "");
  type("echo P$((3+3))\n");
  // The connection goes on while the shell's channel waits for its page.
  EXPECT_EQ(exec_on_session(state_, ExecArgs{"s", "echo other", std::nullopt}, 10000).stdout_text, "other\n");
  EXPECT_EQ(host_.message_count(1), 0u);
  host_.force_backlog(1, 0);
  ASSERT_TRUE(host_.wait_text(1, "P6", kWait));
}

TEST_F(SshShell, OutputHeldBackByASlowPageFollowsAtOnceWhenItCatchesUp) {
  ASSERT_EQ(start(1), "");
  type("stty -echo; echo W$((1+1))\n");
  ASSERT_TRUE(host_.wait_text(1, "W2", kWait));
  // While the page is behind, a burst of several reading turns gathers in the connection's buffers; the server
  // then has nothing more to send, so no socket activity will come to drive the rest out.
  host_.force_backlog(1, std::size_t(1) << 30);
  type("head -c 600000 /dev/zero | tr '\\0' Z; echo; echo END$((1+1)); touch .burst-sent\n");
  auto sent = exec_on_session(state_, ExecArgs{"s", "while [ ! -e .burst-sent ]; do sleep 0.05; done; rm .burst-sent",
                                               std::nullopt}, 20000);
  ASSERT_FALSE(sent.error) << *sent.error;
  host_.force_backlog(1, 0);
  // Well within one idle tick of the connection's loop (a second), which each held-back turn used to wait for.
  ASSERT_TRUE(host_.wait_text(1, "END2", 900ms)) << host_.text(1).size();
  std::string text = host_.text(1);
  EXPECT_EQ(std::count(text.begin(), text.end(), 'Z'), 600000);
}

TEST_F(SshShell, TypingThatDrawsNoAnswerLetsTheConnectionSleepAgain) {
  // After typed input the loop stays awake for the echo a while; input that draws nothing back (a server gone
  // silent, here) must not keep it awake for good.
  BlackholeProxy proxy(sshd_->port());
  ASSERT_NO_FATAL_FAILURE(start_then_silence(proxy, "q"));
  type("x", "q");
  auto cpu = [] {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return std::chrono::seconds(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           std::chrono::microseconds(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
  };
  const auto before = cpu();
  std::this_thread::sleep_for(600ms);
  // A loop that never slept again would spend the whole interval.
  EXPECT_LT(cpu() - before, 300ms);
}

TEST_F(SshShell, AShellHeldBackByItsPageKeepsItsConnectionAndLosesNothing) {
  // While its only shell waits for the page, the connection leaves the socket unread; that is no silence of the
  // server's (four silent keep-alive intervals of a second would end it), and once the hold has run out and
  // the page has caught up, the output follows whole.
  ASSERT_EQ(start_with_fast_keepalive("h"), "");
  type("stty -echo; echo H$((1+1))\n", "h");
  ASSERT_TRUE(host_.wait_text(1, "H2", kWait));
  host_.force_backlog(1, std::size_t(1) << 30);
  type("head -c 3000000 /dev/zero | tr '\\0' Z; echo; echo END$((1+1))\n", "h");
  EXPECT_FALSE(host_.wait_events("ssh:shellClosed", "\"h\"", 1, 7s));
  host_.force_backlog(1, 0);
  ASSERT_TRUE(host_.wait_text(1, "END2", kWait)) << host_.text(1).size();
  std::string text = host_.text(1);
  EXPECT_EQ(std::count(text.begin(), text.end(), 'Z'), 3000000);
  EXPECT_EQ(exec_on_session(state_, ExecArgs{"h", "echo alive", std::nullopt}, 10000).stdout_text, "alive\n");
}

TEST_F(SshShell, ABurstAfterTimedOutExecutionsReachesTheShellWhole) {
  // A timed-out execution's channel is freed while its command still streams; what the server sends before its
  // CLOSE must find no callback of the freed task (whose memory the burst below reuses).
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(exec_on_session(state_, ExecArgs{"s", "yes", 300}, kExecDefaultTimeoutMs).error,
              "Command timed out after 0 seconds");
  ASSERT_EQ(start(1), "");
  type("seq 1 200000; echo BURST-$((6*7))\n");
  ASSERT_TRUE(host_.wait_text(1, "BURST-42", kWait));
  EXPECT_NE(host_.text(1).find("\r\n199999\r\n200000\r\n"), std::string::npos);
  EXPECT_EQ(exec_on_session(state_, ExecArgs{"s", "echo after", std::nullopt}, kExecDefaultTimeoutMs).stdout_text,
            "after\n");
}

TEST_F(SshShell, OwnerThreadsEndBeforeTheApplicationTheyReportTo) {
  // A connection's owner thread and a local shell's thread both report the shell's end; they must be done
  // before the application state and the host are gone, not report into freed memory afterwards.
  auto host = std::make_unique<testing::RecordingHost>();
  auto app = std::make_unique<App>(std::span<const CommandRow>{});
  app->attach_host(*host);
  app->manage(std::make_shared<SshState>());
  auto& state = app->state<SshState>();
  ASSERT_FALSE(ssh_connect(state, testing::key_login(*sshd_, "r", key_)).error);
  ConnectArgs local;
  local.sessionId = "l";
  local.authType = "local";
  ASSERT_FALSE(ssh_connect(state, local).error);
  for (auto [session, channel] : {std::pair{"r", 1u}, std::pair{"l", 2u}}) {
    ASSERT_EQ(ssh_shell(*app, state, ShellArgs{session}, bridge::ChannelRef{channel}).error.value_or(""), "");
    ssh_input(state, InputArgs{session, "while :; do echo tick; sleep 0.01; done\n"});
    ASSERT_TRUE(host->wait_text(channel, "tick\r\n", kWait)) << session;
  }
  app.reset();
  EXPECT_EQ(host->event_count("ssh:shellClosed", "\"r\""), 1u);
  EXPECT_EQ(host->event_count("ssh:shellClosed", "\"l\""), 1u);
  host.reset();
}

TEST_F(SshShell, AServerThatRefusesTerminalsStillRunsTheShell) {
  SshdFixture no_tty(SshdFixture::Options{{"PermitTTY no"}});
  auto key = no_tty.make_user_key(home_.ssh_dir(), "ed25519");
  ASSERT_FALSE(ssh_connect(state_, testing::key_login(no_tty, "t", key.string())).error);
  ShellArgs args;
  args.sessionId = "t";
  ASSERT_EQ(start(1, args), "");
  type("tty; echo T$((1+1))\n", "t");
  ASSERT_TRUE(host_.wait_text(1, "T2", kWait)) << host_.text(1);
  EXPECT_NE(host_.text(1).find("not a tty"), std::string::npos) << host_.text(1);
  EXPECT_TRUE(ssh_dispose_shell(state_, "t"));
  ASSERT_TRUE(wait_closed(1, "t"));
}

}  // namespace
}  // namespace tesmoro::commands
