// Local pseudo-terminal shells of the built-in local host: program choice, environment, terminal, directory,
// and the end of the shell.

#include <gtest/gtest.h>
#include <signal.h>

#include "commands/pty/local_shell.h"
#include "commands/ssh/output_scanner.h"
#include "commands/ssh/session_commands.h"
#include "commands/ssh/shell_commands.h"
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
  // The session's directory is seeded with the home folder.
  EXPECT_EQ(ssh_get_cwd(state_, "L"), home_.path().string());
  type("echo \"[$TERM|$MY_VAR|${A:-unset}]\"; pwd; stty size; tty; echo D$((1+1))\n");
  ASSERT_TRUE(host_.wait_text(1, "D2", kWait)) << host_.text(1);
  std::string text = host_.text(1);
  EXPECT_NE(text.find("[dumb|v 1|unset]"), std::string::npos) << text;  // a TERM entry overrides termEnv
  EXPECT_NE(text.find(home_.path().string() + "\r\n"), std::string::npos);
  EXPECT_NE(text.find("40 120"), std::string::npos);
  EXPECT_NE(text.find("/dev/pts/"), std::string::npos);  // the slave is the controlling terminal
  ssh_resize(state_, ResizeArgs{"L", 90, 20, std::nullopt, std::nullopt});
  type("stty size; echo E$((1+1))\n");
  ASSERT_TRUE(host_.wait_text(1, "E2", kWait));
  EXPECT_NE(host_.text(1).find("20 90"), std::string::npos);
  type("printf '\\033]7;file:///srv/x\\007'; echo F$((1+1))\n");
  ASSERT_TRUE(host_.wait_text(1, "F2", kWait));
  EXPECT_EQ(ssh_get_cwd(state_, "L"), "/srv/x");

  // A new shell keeps the directory already known, and closing the old one ends it once.
  ASSERT_EQ(start(2), "");
  ASSERT_TRUE(wait_closed(1));
  EXPECT_EQ(ssh_get_cwd(state_, "L"), "/srv/x");
  type("echo $$; echo G$((1+1))\n");
  ASSERT_TRUE(host_.wait_text(2, "G2", kWait));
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
  EXPECT_EQ(host_.event_count("ssh:shellClosed", "\"L\""), 2u);
}

TEST(LocalShellProgram, PathThenShellThenBinSh) {
  testing::ScopedEnv shell("SHELL", "/bin/bash");
  EXPECT_EQ(local_shell_program(std::string(" /bin/dash ")), " /bin/dash ");  // used untrimmed
  EXPECT_EQ(local_shell_program(std::string(" \t")), "/bin/bash");
  EXPECT_EQ(local_shell_program(std::nullopt), "/bin/bash");
  testing::ScopedEnv empty("SHELL", "");
  EXPECT_EQ(local_shell_program(std::nullopt), "");  // set but empty: no fallback
  testing::ScopedEnv unset("SHELL", nullptr);
  EXPECT_EQ(local_shell_program(std::nullopt), "/bin/sh");
}

}  // namespace
}  // namespace tesmoro::commands
