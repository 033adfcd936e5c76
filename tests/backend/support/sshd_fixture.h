#pragma once
// A real OpenSSH server for tests: sshd from openssh-server on a free high loopback port, with host keys made
// at start, its own configuration and authorized_keys, logging to memory (waitable).
//
// Logins: as root the fixture creates a throwaway local user (shell /bin/sh, an empty home, a random password)
// and removes it afterwards; key logins then use that user too, so the shell start-up files of the account
// running the tests (root's can be slow or hold locks) play no part. Without root, key logins use the user
// running the tests and password_user() is nullopt (password_skip_reason() says why).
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
  };
  SshdFixture() : SshdFixture(Options{}) {}
  explicit SshdFixture(Options options);
  ~SshdFixture();  // stops sshd, removes the password user and every file
  SshdFixture(const SshdFixture&) = delete;
  SshdFixture& operator=(const SshdFixture&) = delete;

  std::uint16_t port() const { return port_; }
  // The user key logins use: the throwaway user as root, else the user running the tests.
  const std::string& user() const { return password_user_ ? password_user_->name : user_; }
  // That user's home folder.
  std::string user_home() const;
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
  // Waits until `text` has appeared `count` times at or after `from`.
  bool wait_log_count(const std::string& text, std::size_t count, std::size_t from, std::chrono::milliseconds timeout);
  std::size_t log_size();
  std::string log_since(std::size_t from);

  // Client connections, told apart by the client's loopback port, which sshd names in every line about a
  // connection's authentication and end. A mark taken with log_size() cannot do that: a connection's lines may
  // still be on their way while the next one starts.
  // The client ports of the first `count` connections logged at or after `from`, in the order they came;
  // fewer when they have not all come within `timeout`.
  std::vector<std::uint16_t> wait_connections(std::size_t from, std::size_t count, std::chrono::milliseconds timeout);
  // The lines naming client port `port`, once sshd has logged that connection's end; nullopt when it has not
  // ended within `timeout`.
  std::optional<std::string> wait_connection_end(std::uint16_t port, std::chrono::milliseconds timeout);
  // Kills the processes of this server that serve connections, whoever they run as; the listener stays. As a
  // server side that dies mid-transfer. Returns how many were killed.
  std::size_t kill_connections();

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

// A process's start time (clock ticks after boot, field 22 of /proc/PID/stat), which tells it apart from a later
// process with the same id; empty when there is no such process.
std::string process_start_time(pid_t pid);

// A TCP port on 127.0.0.1 that was free a moment ago.
std::uint16_t free_loopback_port();

}  // namespace tesmoro::testing
