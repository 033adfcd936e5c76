// Command execution on a real connection: exit codes, caps, time-outs, decoding, refused channels.

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "commands/ssh/exec.h"
#include "commands/ssh/ssh_test_support.h"

namespace tesmoro::commands {
namespace {

using testing::SshdFixture;

class SshExec : public ::testing::Test {
 protected:
  static SshdFixture::Options server_options() { return {}; }
  static void SetUpTestSuite() { sshd_ = new SshdFixture(server_options()); }
  static void TearDownTestSuite() {
    delete sshd_;
    sshd_ = nullptr;
  }
  void SetUp() override {
    auto key = sshd_->make_user_key(home_.ssh_dir(), "ed25519");
    auto outcome = ssh_connect(state_, testing::key_login(*sshd_, "s", key.string()));
    ASSERT_FALSE(outcome.error) << *outcome.error;
  }
  ExecOutput run(const std::string& command, std::optional<std::uint64_t> timeout = std::nullopt) {
    return exec_on_session(state_, ExecArgs{"s", command, timeout}, kExecDefaultTimeoutMs);
  }
  static SshdFixture* sshd_;
  testing::SshTestHome home_;
  SshState state_;
};
SshdFixture* SshExec::sshd_ = nullptr;

TEST_F(SshExec, ExitCodesAreReadPastEndOfFile) {
  // OpenSSH sends end-of-file before the exit status; stopping at end-of-file would report 0.
  for (int i = 0; i < 40; ++i) {
    auto out = run("exit 3");
    ASSERT_FALSE(out.error) << *out.error;
    ASSERT_EQ(out.code, 3) << "run " << i;
  }
  auto out = run("printf out; printf err >&2; exit 255");
  EXPECT_EQ(out.stdout_text, "out");
  EXPECT_EQ(out.stderr_text, "err");
  EXPECT_EQ(out.code, 255);
  EXPECT_EQ(bridge::write_json(serialize_exec_output(out)), R"({"stdout":"out","stderr":"err","code":255})");
}

TEST_F(SshExec, StreamsAreCappedAndDecodedWithReplacement) {
  auto out = run("head -c 6291456 /dev/zero; head -c 6291456 /dev/zero >&2; exit 4");
  ASSERT_FALSE(out.error) << *out.error;
  EXPECT_GE(out.stdout_text.size(), kExecStreamCap);
  EXPECT_LE(out.stdout_text.size(), kExecStreamCap + kExecReadBytes);
  EXPECT_GE(out.stderr_text.size(), kExecStreamCap);
  EXPECT_LE(out.stderr_text.size(), kExecStreamCap + kExecReadBytes);
  EXPECT_EQ(out.code, 4);  // the command ran to its end although the output was dropped
  auto bad = run(R"(printf 'a\377b\303')");
  EXPECT_EQ(bad.stdout_text, "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
}

TEST_F(SshExec, TimeOutsAndUnknownSessions) {
  auto slow = run("sleep 5", 300);
  EXPECT_EQ(slow.error, "Command timed out after 0 seconds");
  // The input ends at once: a command that reads it finishes instead of waiting for the time-out.
  auto stdin_reader = run("cat; read x || echo no-input", 20000);
  ASSERT_FALSE(stdin_reader.error) << *stdin_reader.error;
  EXPECT_EQ(stdin_reader.stdout_text, "no-input\n");
  EXPECT_EQ(run("echo after").stdout_text, "after\n");
  EXPECT_EQ(run(std::string("echo safe\0; rm -rf x", 20)).error, "Command contains a NUL character");
  EXPECT_EQ(exec_on_session(state_, ExecArgs{"other", "true", std::nullopt}, 1000).error, "Not connected");
  EXPECT_EQ(exec_on_session(state_, ExecArgs{"other", std::string("a\0b", 3), std::nullopt}, 1000).error,
            "Not connected");
  EXPECT_EQ(bridge::write_json(serialize_exec_output(ExecOutput::failed("Not connected"))),
            R"({"error":"Not connected"})");
}

TEST_F(SshExec, ConcurrentExecutionsEachGetTheirOwnOutput) {
  std::vector<std::future<ExecOutput>> runs;
  for (int i = 0; i < 2; ++i)
    runs.push_back(std::async(std::launch::async, [this, i] { return run("echo " + std::to_string(i)); }));
  for (int i = 0; i < 2; ++i) EXPECT_EQ(runs[i].get().stdout_text, std::to_string(i) + "\n");
}

// Two sessions per connection and channel-level logging, so a refused channel can be provoked and its
// neighbours' progress seen in the log.
class SshExecLimits : public SshExec {
 protected:
  static void SetUpTestSuite() {
    sshd_ = new SshdFixture(SshdFixture::Options{{"MaxSessions 2", "LogLevel DEBUG1"}});
  }
};

TEST_F(SshExecLimits, RefusedChannelFailsOnlyThatCall) {
  auto mark = sshd_->log_size();
  auto first = std::async(std::launch::async, [this] { return run("sleep 3; echo one"); });
  auto second = std::async(std::launch::async, [this] { return run("sleep 3; echo two"); });
  // Both sessions are taken once the server has seen both exec requests.
  ASSERT_TRUE(sshd_->wait_log_count("request exec", 2, mark, std::chrono::seconds(10)));
  auto refused = run("echo three");
  ASSERT_TRUE(refused.error);
  EXPECT_TRUE(refused.error->starts_with("The server refused a new channel on this connection")) << *refused.error;
  EXPECT_EQ(first.get().stdout_text, "one\n");
  EXPECT_EQ(second.get().stdout_text, "two\n");
  EXPECT_EQ(run("echo four").stdout_text, "four\n");
}

// Three sessions per connection: commands abandoned on a time-out must give their slots back.
class SshExecSlots : public SshExec {
 protected:
  static void SetUpTestSuite() { sshd_ = new SshdFixture(SshdFixture::Options{{"MaxSessions 3"}}); }
  bool user_runs_sleep() { return testing::run_program({"/usr/bin/pgrep", "-u", sshd_->user(), "-x", "sleep"}) == 0; }
};

TEST_F(SshExecSlots, TimedOutCommandsAreStoppedAndFreeTheirSessions) {
  // One ignores TERM, so only the KILL that follows ends it.
  const std::string commands[] = {"sleep 600", "sleep 600", "trap '' TERM; sleep 600", "sleep 600", "sleep 600"};
  for (const auto& c : commands) EXPECT_EQ(run(c, 300).error, "Command timed out after 0 seconds") << c;
  const auto started = std::chrono::steady_clock::now();
  auto out = run("echo free", 5000);
  ASSERT_FALSE(out.error) << *out.error;
  EXPECT_EQ(out.stdout_text, "free\n");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (user_runs_sleep() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(user_runs_sleep()) << "a timed-out sleep of " << sshd_->user() << " is still running";
}

TEST_F(SshExecLimits, KeepAliveProbesKeepAQuietConnectionEvenWhenRefused) {
  auto args = testing::key_login(*sshd_, "k", home_.ssh_dir().string() + "/probe-key");
  args.privateKeyPath = sshd_->make_user_key(home_.ssh_dir(), "ed25519", "", "probe-key").string();
  args.keepaliveInterval = 1;
  ASSERT_FALSE(ssh_connect(state_, args).error);
  auto run_k = [this](const std::string& cmd) {
    return exec_on_session(state_, ExecArgs{"k", cmd, std::nullopt}, kExecDefaultTimeoutMs);
  };
  auto mark = sshd_->log_size();
  // Both sessions busy and silent: the probes (session opens) are refused, and a refusal is an answer too.
  auto first = std::async(std::launch::async, [&] { return run_k("sleep 7; echo one"); });
  auto second = std::async(std::launch::async, [&] { return run_k("sleep 7; echo two"); });
  ASSERT_TRUE(sshd_->wait_log_count("request exec", 2, mark, std::chrono::seconds(20)));
  // Five probes: past four silent intervals.
  ASSERT_TRUE(sshd_->wait_log_count("ctype session", 2 + 5, mark, std::chrono::seconds(20)));
  EXPECT_EQ(first.get().stdout_text, "one\n");
  EXPECT_EQ(second.get().stdout_text, "two\n");
  // Accepted probes keep it alive as well.
  ASSERT_TRUE(sshd_->wait_log_count("ctype session", 5, sshd_->log_size(), std::chrono::seconds(20)));
  EXPECT_EQ(run_k("echo alive").stdout_text, "alive\n");
}

TEST_F(SshExec, LocalHostRunsThroughShInTheHomeFolder) {
  ConnectArgs local;
  local.sessionId = "local";
  local.authType = "local";
  ASSERT_FALSE(ssh_connect(state_, local).error);
  auto out = exec_on_session(state_, ExecArgs{"local", "pwd; printf e >&2; exit 7", std::nullopt}, 10000);
  EXPECT_EQ(out.stdout_text, home_.home.path().string() + "\n");
  EXPECT_EQ(out.stderr_text, "e");
  EXPECT_EQ(out.code, 7);
  EXPECT_EQ(exec_on_session(state_, ExecArgs{"local", "read x; echo got", std::nullopt}, 5000).stdout_text,
            "got\n");  // standard input is /dev/null: read ends at once
  auto big = exec_on_session(state_, ExecArgs{"local", "head -c 6291456 /dev/zero", std::nullopt}, 10000);
  EXPECT_EQ(big.stdout_text.size(), kExecStreamCap);
  auto bad = exec_on_session(state_, ExecArgs{"local", R"(printf '\377')", std::nullopt}, 5000);
  EXPECT_EQ(bad.stdout_text, "\xEF\xBF\xBD");
}

TEST_F(SshExec, TimedOutLocalCommandIsEndedWithItsChildren) {
  ConnectArgs local;
  local.sessionId = "local";
  local.authType = "local";
  ASSERT_FALSE(ssh_connect(state_, local).error);
  auto marker = home_.home.path() / "still-running";
  // The child writes the marker only if it survives its group being killed.
  std::string cmd = "(sleep 2; touch '" + marker.string() + "') & sleep 30";
  auto out = exec_on_session(state_, ExecArgs{"local", cmd, 500}, 30000);
  EXPECT_EQ(out.error, "Command timed out after 0 seconds");
  // Wait for what would create the marker, on the same clock as the child (no sleep as synchronisation).
  auto waited = exec_on_session(state_, ExecArgs{"local", "sleep 3; test -e '" + marker.string() + "'", std::nullopt},
                                10000);
  EXPECT_EQ(waited.code, 1);
}

}  // namespace
}  // namespace tesmoro::commands
