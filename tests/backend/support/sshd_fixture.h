#pragma once
// A real OpenSSH server for tests: sshd from openssh-server on a free high loopback port, with host keys made
// at start, its own configuration and authorized_keys, logging to memory (waitable). Key logins work as the
// user running the tests; password logins use a throwaway local user that the fixture creates and removes,
// which needs root (password_user() is then nullopt and password_skip_reason() says why).
//
//   SshdFixture sshd;                               // started; throws std::runtime_error when it cannot
//   auto key = sshd.make_user_key(dir, "ed25519");  // authorised key pair, private key path returned
//   connect to 127.0.0.1:sshd.port() as sshd.user()

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tesmoro::testing {

struct PasswordUser {
  std::string name;
  std::string password;
};

class SshdFixture {
 public:
  struct Options {
    std::vector<std::string> extra_config;  // more sshd_config lines ("RekeyLimit 1M", "MaxSessions 2")
    bool password_user = false;             // create the throwaway password user (root only)
  };
  SshdFixture() : SshdFixture(Options{}) {}
  explicit SshdFixture(Options options);
  ~SshdFixture();  // stops sshd, removes the password user and every file
  SshdFixture(const SshdFixture&) = delete;
  SshdFixture& operator=(const SshdFixture&) = delete;

  std::uint16_t port() const { return port_; }
  // The user the tests run as (key logins).
  const std::string& user() const { return user_; }
  const std::optional<PasswordUser>& password_user() const { return password_user_; }
  // Why there is no password user (empty when there is one).
  const std::string& password_skip_reason() const { return password_skip_reason_; }

  // Makes a key pair of `type` ("ed25519", "ecdsa", "rsa") under `folder` with an optional passphrase,
  // authorises its public key and returns the private key's path.
  std::filesystem::path make_user_key(const std::filesystem::path& folder, const std::string& type,
                                      const std::string& passphrase = "", const std::string& name = "");
  // The server's public host key of `type` as "algorithm base64".
  std::string host_key(const std::string& type) const;

  // Waits until a log line containing `text` appears at or after `from` (a log_size() taken earlier).
  bool wait_log(const std::string& text, std::size_t from, std::chrono::milliseconds timeout);
  std::size_t log_size();
  std::string log_since(std::size_t from);

 private:
  bool start_once(std::string& failure);
  void stop_server();
  void create_password_user();
  void remove_password_user();

  std::filesystem::path dir_;
  std::uint16_t port_ = 0;
  std::string user_;
  Options options_;
  std::optional<PasswordUser> password_user_;
  std::string password_skip_reason_;
  pid_t pid_ = -1;
  int log_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  std::thread log_reader_;
  std::mutex log_mutex_;
  std::condition_variable log_cv_;
  std::string log_;
  bool log_closed_ = false;
};

// Runs a program with arguments and returns its exit status (-1 when it cannot start); output is discarded.
int run_program(const std::vector<std::string>& argv);

// A TCP port on 127.0.0.1 that was free a moment ago.
std::uint16_t free_loopback_port();

}  // namespace tesmoro::testing
