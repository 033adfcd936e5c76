#pragma once
// OpenSSH's own sftp-server run as a child process over a socket pair: a real SFTP peer without SSH, for
// testing the client and for benchmarks.

#include <sys/types.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands/sftp/protocol/byte_stream.h"

namespace tesmoro::testing {

inline constexpr const char* kSftpServerBinary = "/usr/lib/openssh/sftp-server";

// Whom a server runs as to be refused a file of mode 0000: the tests' own user, unless that is root, whom no
// mode stops; then nobody.
inline std::optional<uid_t> refused_user() {
  return ::geteuid() == 0 ? std::optional<uid_t>(65534) : std::nullopt;
}

class SftpServerPipe final : public commands::ByteStream {
 public:
  // Starts the server with `dir` as its working directory and the extra arguments, as user `run_as` when
  // given; throws when it cannot.
  explicit SftpServerPipe(const std::string& dir, const std::vector<std::string>& args = {},
                          std::optional<uid_t> run_as = std::nullopt);
  ~SftpServerPipe() override;

  void start(Receiver& receiver) override;
  std::expected<void, std::string> write(std::string bytes) override;
  void close() override;
  // Kills the server, as a connection that drops.
  void kill_server();

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  std::mutex write_mutex_;
  std::thread reader_;
  bool closed_ = false;
};

}  // namespace tesmoro::testing
