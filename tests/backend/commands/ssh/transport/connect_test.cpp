// Connecting and authenticating against a real sshd: key types, passphrases, key paths, passwords, host keys.

#include <gtest/gtest.h>
#include <libssh/libssh.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <future>

#include "commands/ssh/exec.h"
#include "commands/ssh/ssh_test_support.h"
#include "commands/ssh/transport/connect.h"
#include "commands/ssh/transport/known_host_keys.h"

namespace tesmoro::commands {
namespace {

using testing::SshdFixture;
using testing::SshTestHome;
using testing::key_login;

class SshConnect : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { sshd_ = new SshdFixture(SshdFixture::Options{}); }
  static void TearDownTestSuite() {
    delete sshd_;
    sshd_ = nullptr;
  }
  std::string connect_error(const ConnectArgs& args) {
    auto outcome = ssh_connect(state_, args);
    return outcome.error.value_or("");
  }
  static SshdFixture* sshd_;
  SshTestHome home_;
  SshState state_;
};
SshdFixture* SshConnect::sshd_ = nullptr;

TEST_F(SshConnect, KeyTypesWithAndWithoutPassphraseLogInAndRun) {
  struct Case {
    std::string type, passphrase;
  };
  // RSA logs in only because the signature is rsa-sha2: this sshd refuses "ssh-rsa" SHA-1 signatures.
  for (const Case& c : {Case{"ed25519", ""}, Case{"ecdsa", ""}, Case{"rsa", ""}, Case{"ed25519", "pass phrase"},
                        Case{"ecdsa", "x"}, Case{"rsa", "secret"}}) {
    SCOPED_TRACE(c.type + " passphrase '" + c.passphrase + "'");
    auto key = sshd_->make_user_key(home_.ssh_dir(), c.type, c.passphrase);
    std::optional<std::string> pass;
    if (!c.passphrase.empty()) pass = c.passphrase;
    ASSERT_EQ(connect_error(key_login(*sshd_, "s-" + c.type, key.string(), pass)), "");
    auto out = exec_on_session(state_, ExecArgs{"s-" + c.type, "echo hi", std::nullopt}, 10000);
    EXPECT_FALSE(out.error) << *out.error;
    EXPECT_EQ(out.stdout_text, "hi\n");
    EXPECT_EQ(out.code, 0);
  }
}

TEST_F(SshConnect, KeyReadingAndKeyPathFailures) {
  auto encrypted = sshd_->make_user_key(home_.ssh_dir(), "ed25519", "right");
  auto log_mark = sshd_->log_size();
  EXPECT_TRUE(connect_error(key_login(*sshd_, "a", encrypted.string(), "wrong")).starts_with("Cannot read key: "));
  EXPECT_TRUE(connect_error(key_login(*sshd_, "a", encrypted.string())).starts_with("Cannot read key: "));
  EXPECT_EQ(connect_error(key_login(*sshd_, "a", (home_.ssh_dir() / "absent").string())),
            "Cannot read key: No such file or directory");
  // Leaving the home folder through "..", in any spelling, is refused before the file is read.
  EXPECT_EQ(connect_error(key_login(*sshd_, "a", (home_.ssh_dir() / "../../etc/passwd").string())),
            "Private key path must be within the home directory");
  EXPECT_EQ(connect_error(key_login(*sshd_, "a", "/etc/ssh/ssh_host_rsa_key")),
            "Private key path must be within the home directory");
  EXPECT_EQ(connect_error(key_login(*sshd_, "a", std::string("/x\0y", 4))),
            "Private key path contains invalid characters");
  // No key path: the default ~/.ssh/id_rsa, absent here; "Password" is not "password".
  auto no_path = key_login(*sshd_, "a", "");
  EXPECT_EQ(connect_error(no_path), "Cannot read key: No such file or directory");
  no_path.authType = "Password";
  no_path.privateKeyPath.reset();
  EXPECT_EQ(connect_error(no_path), "Cannot read key: No such file or directory");
  // None of these reached authentication: each of the eight connections ended without a key offered.
  auto connections = sshd_->wait_connections(log_mark, 8, std::chrono::seconds(20));
  ASSERT_EQ(connections.size(), 8u) << sshd_->log_since(log_mark);
  for (auto port : connections) {
    auto lines = sshd_->wait_connection_end(port, std::chrono::seconds(20));
    ASSERT_TRUE(lines) << sshd_->log_since(log_mark);
    EXPECT_EQ(lines->find("publickey"), std::string::npos) << *lines;
  }
  EXPECT_TRUE(state_.sessions.lock()->empty());
}

TEST_F(SshConnect, DotSegmentsInsideHomeAndDefaultKeyPass) {
  auto key = sshd_->make_user_key(home_.ssh_dir(), "rsa", "", "id_rsa");
  auto roundabout = home_.ssh_dir() / ".." / ".ssh" / "." / "id_rsa";
  EXPECT_EQ(connect_error(key_login(*sshd_, "a", roundabout.string())), "");
  EXPECT_EQ(connect_error(key_login(*sshd_, "b", "")), "");
}

TEST_F(SshConnect, PasswordLogins) {
  if (!sshd_->password_user()) GTEST_SKIP() << sshd_->password_skip_reason();
  ConnectArgs a;
  a.sessionId = "pw";
  a.host = "127.0.0.1";
  a.port = sshd_->port();
  a.username = sshd_->password_user()->name;
  a.authType = "password";
  a.password = sshd_->password_user()->password;
  EXPECT_EQ(connect_error(a), "");
  auto out = exec_on_session(state_, ExecArgs{"pw", "id -un", std::nullopt}, 10000);
  EXPECT_EQ(out.stdout_text, sshd_->password_user()->name + "\n");
  a.password = "wrong";
  EXPECT_EQ(connect_error(a), "Authentication failed");
  a.password.reset();  // the empty password, sent once
  EXPECT_EQ(connect_error(a), "Authentication failed");
}

TEST_F(SshConnect, UnauthorisedKeyFailsAuthentication) {
  std::filesystem::create_directories(home_.ssh_dir());
  auto other = home_.ssh_dir() / "stranger";
  ASSERT_EQ(testing::run_program({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", other.string()}), 0);
  EXPECT_EQ(connect_error(key_login(*sshd_, "a", other.string())), "Authentication failed");
}

TEST_F(SshConnect, HostKeyFirstUseMismatchAndOtherPort) {
  auto key = sshd_->make_user_key(home_.ssh_dir(), "ed25519");
  const auto log_start = sshd_->log_size();
  ASSERT_EQ(connect_error(key_login(*sshd_, "a", key.string())), "");
  auto record = bridge::Json::parse(std::ifstream(home_.known_hosts()));
  ASSERT_EQ(record["hosts"].size(), 1u);
  auto entry = record["hosts"][0];
  EXPECT_EQ(entry["host"], "127.0.0.1");
  EXPECT_EQ(entry["port"], sshd_->port());
  EXPECT_EQ(entry["algorithm"].get<std::string>() + " " + entry["key"].get<std::string>(),
            sshd_->host_key(entry["algorithm"] == "ssh-ed25519" ? "ed25519"
                            : entry["algorithm"] == "ssh-rsa"   ? "rsa"
                                                                : "ecdsa"));
  struct stat st {};
  ASSERT_EQ(stat(home_.known_hosts().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(home_.known_hosts().parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Another key for this host and port: refused before any credential is offered, and the record stays.
  record["hosts"][0]["key"] = "AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl";
  std::ofstream(home_.known_hosts()) << record.dump(2);
  EXPECT_EQ(connect_error(key_login(*sshd_, "b", key.string())),
            host_key_mismatch_text("127.0.0.1", sshd_->port()));
  EXPECT_EQ(bridge::Json::parse(std::ifstream(home_.known_hosts())), record);
  // The refused connection's own lines, all of them: the first login's may still be arriving.
  auto connections = sshd_->wait_connections(log_start, 2, std::chrono::seconds(20));
  ASSERT_EQ(connections.size(), 2u) << sshd_->log_since(log_start);
  auto refused = sshd_->wait_connection_end(connections[1], std::chrono::seconds(20));
  ASSERT_TRUE(refused) << sshd_->log_since(log_start);
  EXPECT_EQ(refused->find("publickey"), std::string::npos) << *refused;

  // The same host on another port is another entry: a second server is first-use there.
  SshdFixture other;
  auto other_key = other.make_user_key(home_.ssh_dir(), "ed25519");
  EXPECT_EQ(connect_error(key_login(other, "c", other_key.string())), "");
  EXPECT_EQ(bridge::Json::parse(std::ifstream(home_.known_hosts()))["hosts"].size(), 2u);
}

TEST_F(SshConnect, ConcurrentFirstConnectionsRecordOneKey) {
  auto key = sshd_->make_user_key(home_.ssh_dir(), "ed25519");
  std::vector<std::future<std::string>> connects;
  for (int i = 0; i < 6; ++i)
    connects.push_back(std::async(std::launch::async, [&, i] {
      return connect_error(key_login(*sshd_, "c" + std::to_string(i), key.string()));
    }));
  for (auto& c : connects) EXPECT_EQ(c.get(), "");
  EXPECT_EQ(bridge::Json::parse(std::ifstream(home_.known_hosts()))["hosts"].size(), 1u);
}

TEST_F(SshConnect, UnreadableHostKeyRecordIsNeverOverwritten) {
  auto key = sshd_->make_user_key(home_.ssh_dir(), "ed25519");
  std::filesystem::create_directories(home_.known_hosts().parent_path());
  std::ofstream(home_.known_hosts()) << "not json";
  EXPECT_FALSE(connect_error(key_login(*sshd_, "a", key.string())).empty());
  std::ifstream in(home_.known_hosts());
  std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(content, "not json");
}

TEST_F(SshConnect, RefusedPortAndSilentListener) {
  ConnectArgs a = key_login(*sshd_, "a", "");
  a.port = testing::free_loopback_port();
  EXPECT_FALSE(connect_error(a).empty());
  a.port = 0;
  EXPECT_FALSE(connect_error(a).empty());
  ConnectArgs cut = key_login(*sshd_, "a", "");
  cut.host = std::string("127.0.0.1\0.evil", 15);
  EXPECT_EQ(connect_error(cut), "Host name contains invalid characters");
  cut = key_login(*sshd_, "a", "");
  cut.username += std::string("\0root", 5);
  EXPECT_EQ(connect_error(cut), "User name contains invalid characters");

  // A listener that accepts TCP (through the backlog) and never speaks.
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(s, 4), 0);
  socklen_t len = sizeof addr;
  getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  a.port = ntohs(addr.sin_port);
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(connect_error(a), kConnectTimedOut);
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
  close(s);
}

TEST_F(SshConnect, FailedConnectLeavesTheEntryAndReconnectReplacesIt) {
  auto key = sshd_->make_user_key(home_.ssh_dir(), "ed25519");
  ASSERT_EQ(connect_error(key_login(*sshd_, "s", key.string())), "");
  std::shared_ptr<SshConnection> first = state_.sessions.lock()->at("s").connection;
  EXPECT_FALSE(connect_error(key_login(*sshd_, "s", (home_.ssh_dir() / "absent").string())).empty());
  EXPECT_EQ(state_.sessions.lock()->at("s").connection, first);
  ASSERT_EQ(connect_error(key_login(*sshd_, "s", key.string())), "");
  EXPECT_NE(state_.sessions.lock()->at("s").connection, first);
  // The replaced connection still works for whoever holds it.
  EXPECT_EQ(exec_with_timeout(first, "echo still", 10000).stdout_text, "still\n");
}

TEST_F(SshConnect, AnyKeepAliveIntervalGivesALastingConnection) {
  auto key = sshd_->make_user_key(home_.ssh_dir(), "ed25519");
  for (std::uint64_t seconds : {std::uint64_t{1}, std::uint64_t{10'000'000'000}, UINT64_MAX}) {
    SCOPED_TRACE(seconds);
    auto args = key_login(*sshd_, "k", key.string());
    args.keepaliveInterval = seconds;
    ASSERT_EQ(connect_error(args), "");
    auto out = exec_on_session(state_, ExecArgs{"k", "echo hi", std::nullopt}, 10000);
    EXPECT_FALSE(out.error) << *out.error;
    EXPECT_EQ(out.stdout_text, "hi\n");
  }
}

TEST_F(SshConnect, LocalHostNeedsNoNetworkAndCaseMatters) {
  ConnectArgs a;
  a.sessionId = "local";
  a.host = "nowhere.invalid";
  a.username = "x";
  a.authType = "local";
  EXPECT_EQ(connect_error(a), "");
  EXPECT_EQ(state_.sessions.lock()->at("local").connection, nullptr);
  a.authType = "Local";  // not the local host: a key login to a host that does not resolve
  EXPECT_FALSE(connect_error(a).empty());
}

TEST_F(SshConnect, DisconnectSaysGoodbyeEvenWhenTheLastHandleGoesAtOnce) {
  auto key = sshd_->make_user_key(home_.ssh_dir(), "ed25519");
  ASSERT_EQ(connect_error(key_login(*sshd_, "s", key.string())), "");
  // The table held the only handle: ssh_disconnect drops it right after asking for the disconnect.
  const std::size_t log_at = sshd_->log_size();
  EXPECT_TRUE(ssh_disconnect(state_, "s"));
  EXPECT_TRUE(sshd_->wait_log("Received disconnect", log_at, std::chrono::seconds(10))) << sshd_->log_since(log_at);
}

TEST_F(SshConnect, DisconnectRemovesTheEntryAndEndsTheConnection) {
  auto key = sshd_->make_user_key(home_.ssh_dir(), "ed25519");
  ASSERT_EQ(connect_error(key_login(*sshd_, "s", key.string())), "");
  auto connection = state_.sessions.lock()->at("s").connection;
  // Work posted to the owner thread sees the live session, and after the end no session at all.
  auto on_loop = [&] {
    return connection->run<int>([](LoopContext* loop) { return loop && ssh_is_connected(loop->session()) ? 1 : 0; });
  };
  EXPECT_EQ(on_loop(), 1);
  EXPECT_FALSE(connection->end_reason());
  EXPECT_TRUE(ssh_disconnect(state_, "s"));
  EXPECT_TRUE(ssh_disconnect(state_, "s"));
  EXPECT_TRUE(ssh_disconnect(state_, "never"));
  EXPECT_TRUE(state_.sessions.lock()->empty());
  auto out = exec_with_timeout(connection, "true", 10000);
  ASSERT_TRUE(out.error);
  EXPECT_EQ(connection->end_reason(), "Disconnected");
  EXPECT_EQ(on_loop(), 0);
  EXPECT_EQ(exec_on_session(state_, ExecArgs{"s", "true", std::nullopt}, 1000).error, "Not connected");
}

}  // namespace
}  // namespace tesmoro::commands
