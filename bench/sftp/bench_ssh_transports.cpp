/*
 * Supplies two SSH links, one straight to a loopback sshd and one through a delaying proxy.
 * Constructing a link also connects our session with sftp_connect, and destroying it disconnects.
 * The command line for OpenSSH's client uses the same port, user and key, so both clients cross
 * the same path.
 */
#include <memory>

#include "bench_transports.h"
#include "commands/sftp/sftp_session_commands.h"
#include "delay_proxy.h"
#include "support/sshd_fixture.h"

namespace tesmoro::bench {

namespace {

// Round trip the delayed link adds: 10 ms each way.
constexpr auto kOneWayDelay = std::chrono::milliseconds(10);

// A real sshd on loopback, reached directly or through the delaying proxy; our own connection by key.
class SshTransport final : public Transport {
 public:
  SshTransport(std::shared_ptr<testing::SshdFixture> sshd, std::filesystem::path key, bool delayed)
      : sshd_(std::move(sshd)), key_(std::move(key)), delayed_(delayed) {
    // Must come before the connect arguments are built: port() returns the proxy's port only once
    // proxy_ is set, and sshd's own port until then.
    if (delayed_) proxy_ = std::make_unique<DelayProxy>(sshd_->port(), kOneWayDelay);
    commands::SftpConnectArgs args{session_id(), "127.0.0.1", port(), sshd_->user(), "key", std::nullopt,
                                   key_.string(), std::nullopt};
    auto reply = commands::sftp_connect(state_, args);
    if (reply.contains("error")) throw std::runtime_error("sftp_connect: " + reply["error"].get<std::string>());
  }
  // Our connection ends before the server and the proxy do.
  ~SshTransport() override { (void)commands::sftp_disconnect(state_, session_id()); }
  // The 20 is twice kOneWayDelay's 10 ms, so change them together; the --only option is compared
  // with this text.
  std::string name() const override { return delayed_ ? "ssh+20ms" : "ssh"; }
  bool delayed() const override { return delayed_; }
  std::vector<std::string> sftp_argv() const override {
    return {"sftp", "-P", std::to_string(port()), "-i", key_.string(), "-o", "StrictHostKeyChecking=no", "-o",
            "UserKnownHostsFile=/dev/null", "-o", "BatchMode=yes", "-o", "LogLevel=ERROR", sshd_->user() + "@127.0.0.1"};
  }

 private:
  std::uint16_t port() const { return proxy_ ? proxy_->port() : sshd_->port(); }
  std::shared_ptr<testing::SshdFixture> sshd_;
  std::filesystem::path key_;
  bool delayed_;
  // Declared after sshd_, so it is destroyed first, while the server it forwards to still exists.
  std::unique_ptr<DelayProxy> proxy_;
};

}  // namespace

std::vector<std::unique_ptr<Transport>> make_ssh_transports(const BenchHome& home) {
  auto sshd = std::make_shared<testing::SshdFixture>();
  const auto key = sshd->make_user_key(home.path() / ".ssh", "ed25519");
  std::vector<std::unique_ptr<Transport>> out;
  out.push_back(std::make_unique<SshTransport>(sshd, key, false));
  out.push_back(std::make_unique<SshTransport>(sshd, key, true));
  return out;
}

}  // namespace tesmoro::bench
