// Local pseudo-terminal shells of the built-in local host: program choice, environment, terminal, directory,
// and the end of the shell.

#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>

#include <fstream>
#include <thread>

#include "commands/pty/local_shell.h"
#include "commands/shell/output_scanner.h"
#include "commands/ssh/session_commands.h"
#include "commands/ssh/shell_commands.h"
#include "commands/ssh/working_dir.h"
#include "support/recording_host.h"
#include "support/temp_home.h"

namespace tesmoro::commands {
namespace {

using namespace std::chrono_literals;
constexpr auto kWait = 20s;

class LocalShell : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.attach_host(host_);
    ConnectArgs local;
    local.sessionId = "L";
    local.authType = "local";
    ASSERT_FALSE(ssh_connect(state_, local).error);
  }
  std::string start(std::uint32_t channel, ShellArgs args = {}) {
    args.sessionId = "L";
    return ssh_shell(app_, state_, args, bridge::ChannelRef{channel}).error.value_or("");
  }
  void type(const std::string& text) { ssh_input(state_, InputArgs{"L", text}); }
  bool wait_closed(std::size_t n) { return host_.wait_events("ssh:shellClosed", "\"L\"", n, kWait); }

  testing::TempHome home_;
  testing::ScopedEnv home_env_{"HOME", home_.path().c_str()};
  testing::ScopedEnv shell_env_{"SHELL", "/bin/sh"};
  testing::RecordingHost host_;
  App app_{std::span<const CommandRow>{}};
  SshState state_;
};

TEST_F(LocalShell, RunsInTheHomeFolderWithTermEnvironmentAndSize) {
  ShellArgs args;
  args.localShellPath = "/bin/sh";
  args.termEnv = "xterm-256color";
  args.cols = 120;
  args.rows = 40;
  args.environmentVariables = std::vector<EnvVar>{{"TERM", "dumb"}, {"MY_VAR", "v 1"}, {"1X", "no"}, {"A-B", "no"}};
  ASSERT_EQ(start(1, args), "");
  // Markers are long: the home folder's random name is printed too, and a short one could stand in it.
  // The session's directory is seeded with the home folder.
  EXPECT_EQ(ssh_get_cwd(state_, "L"), home_.path().string());
  type("echo \"[$TERM|$MY_VAR|${A:-unset}]\"; pwd; stty size; tty; echo END-D-$((40+2))\n");
  ASSERT_TRUE(host_.wait_text(1, "END-D-42", kWait)) << host_.text(1);
  std::string text = host_.text(1);
  EXPECT_NE(text.find("[dumb|v 1|unset]"), std::string::npos) << text;  // a TERM entry overrides termEnv
  EXPECT_NE(text.find(home_.path().string() + "\r\n"), std::string::npos);
  EXPECT_NE(text.find("40 120"), std::string::npos) << text;
  EXPECT_NE(text.find("/dev/pts/"), std::string::npos) << text;  // the slave is the controlling terminal
  ssh_resize(state_, ResizeArgs{"L", 90, 20, std::nullopt, std::nullopt});
  type("stty size; echo END-E-$((40+2))\n");
  ASSERT_TRUE(host_.wait_text(1, "END-E-42", kWait));
  EXPECT_NE(host_.text(1).find("20 90"), std::string::npos);
  type("printf '\\033]7;file:///srv/x\\007'; echo END-F-$((40+2))\n");
  ASSERT_TRUE(host_.wait_text(1, "END-F-42", kWait));
  EXPECT_EQ(ssh_get_cwd(state_, "L"), "/srv/x");

  // A new shell keeps the directory already known, and closing the old one ends it once.
  ASSERT_EQ(start(2), "");
  ASSERT_TRUE(wait_closed(1));
  EXPECT_EQ(ssh_get_cwd(state_, "L"), "/srv/x");
  type("echo $$; echo END-G-$((40+2))\n");
  ASSERT_TRUE(host_.wait_text(2, "END-G-42", kWait));
  EXPECT_TRUE(ssh_dispose_shell(state_, "L"));
  ASSERT_TRUE(wait_closed(2));
  EXPECT_EQ(host_.event_count("ssh:shellClosed", "\"L\""), 2u);
}

TEST_F(LocalShell, ExitDisconnectAndStartFailures) {
  ASSERT_EQ(start(1), "");
  type("exit\n");
  ASSERT_TRUE(wait_closed(1));
  type("echo nowhere\n");

  ASSERT_EQ(start(2), "");
  EXPECT_TRUE(ssh_disconnect(state_, "L"));
  ASSERT_TRUE(wait_closed(2));

  ConnectArgs local;
  local.sessionId = "L";
  local.authType = "local";
  ASSERT_FALSE(ssh_connect(state_, local).error);
  ShellArgs missing;
  missing.localShellPath = home_.path().string() + "/no-such-shell";
  EXPECT_EQ(start(3, missing), "spawn shell: No such file or directory");
  ShellArgs cut_term;
  cut_term.termEnv = std::string("xterm\0-evil", 11);
  EXPECT_EQ(start(4, cut_term), "The terminal type contains a NUL character");
  EXPECT_EQ(host_.event_count("ssh:shellClosed", "\"L\""), 2u);
}

TEST_F(LocalShell, AnExitedShellWaitsForASlowPageWithoutSpinning) {
  host_.force_backlog(1, std::size_t(1) << 30);
  ASSERT_EQ(start(1), "");
  const auto pid_file = home_.path() / "shell-pid";
  type("echo $$ > '" + pid_file.string() + "'; exit\n");
  // The shell has exited once it is a zombie, which it stays until the paused pump reaps it at its end.
  auto exited = [&] {
    std::ifstream pid_in(pid_file);
    std::string pid;
    if (!(pid_in >> pid)) return false;
    std::ifstream stat_in("/proc/" + pid + "/stat");
    std::string line;
    std::getline(stat_in, line);
    auto close_paren = line.rfind(')');
    return close_paren != std::string::npos && line.substr(close_paren + 2, 1) == "Z";
  };
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  while (!exited() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  ASSERT_TRUE(exited());
  // Over a stretch of wall time the paused pump uses next to no processor time.
  auto cpu = [] {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
  };
  const auto cpu_before = cpu();
  const auto stretch_end = std::chrono::steady_clock::now() + 400ms;
  host_.wait_text(1, "never printed", 400ms);
  ASSERT_GE(std::chrono::steady_clock::now(), stretch_end);
  EXPECT_LT(cpu() - cpu_before, 150ms);
  EXPECT_EQ(host_.event_count("ssh:shellClosed", "\"L\""), 0u);
  host_.force_backlog(1, 0);
  ASSERT_TRUE(wait_closed(1));
}

TEST(LocalShellProgram, PathThenShellThenBinSh) {
  testing::ScopedEnv shell("SHELL", "/bin/bash");
  EXPECT_EQ(local_shell_program(std::string(" /bin/dash ")), " /bin/dash ");  // used untrimmed
  EXPECT_EQ(local_shell_program(std::string(" \t")), "/bin/bash");
  EXPECT_EQ(local_shell_program(std::string("\xc2\xa0\xe3\x80\x80")), "/bin/bash");  // Unicode white space
  EXPECT_EQ(local_shell_program(std::nullopt), "/bin/bash");
  testing::ScopedEnv empty("SHELL", "");
  EXPECT_EQ(local_shell_program(std::nullopt), "");  // set but empty: no fallback
  testing::ScopedEnv unset("SHELL", nullptr);
  EXPECT_EQ(local_shell_program(std::nullopt), "/bin/sh");
}

}  // namespace
}  // namespace tesmoro::commands
