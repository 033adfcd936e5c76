/*
 * Builds the list of links the benchmark walks, the bare SFTP pipe first and the SSH ones after
 * it. The pipe link starts its SftpClient directly and enters it in the session table itself, with
 * no sftp_connect involved.
 */
#include "bench_transports.h"

#include "commands/sftp/protocol/sftp_client.h"
#include "sftp_server_pipe.h"

namespace tesmoro::bench {

namespace {

// OpenSSH's sftp-server over a socket pair for us, `sftp -D` for the reference: the SFTP clients alone.
class PipeTransport final : public Transport {
 public:
  explicit PipeTransport(const BenchHome& home) {
    auto client = commands::SftpClient::start(std::make_unique<testing::SftpServerPipe>(home.path().string()),
                                              runtime::Deadline::after(std::chrono::seconds(10)));
    if (!client) throw std::runtime_error(client.error().text);
    // Stored under session_id(), the id the benchmark passes with each command.
    state_.sessions.lock()->emplace(session_id(), commands::SftpSessionEntry{*client, nullptr});
  }
  std::string name() const override { return "pipe"; }
  std::vector<std::string> sftp_argv() const override { return {"sftp", "-D", testing::kSftpServerBinary}; }
};

}  // namespace

// The header does not declare this; the definition in bench_ssh_transports.cpp must keep this name
// and parameter, or linking fails.
std::vector<std::unique_ptr<Transport>> make_ssh_transports(const BenchHome& home);

std::vector<std::unique_ptr<Transport>> make_transports(const BenchHome& home) {
  std::vector<std::unique_ptr<Transport>> out;
  out.push_back(std::make_unique<PipeTransport>(home));
  for (auto& t : make_ssh_transports(home)) out.push_back(std::move(t));
  return out;
}

}  // namespace tesmoro::bench
