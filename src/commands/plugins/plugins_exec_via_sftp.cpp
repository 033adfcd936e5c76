/*
 * Turns a session id into a connection or the local host, taking first the SSH and then the SFTP
 * table lock, each only for its lookup. The command runs after both are released, so a slow one
 * does not hold up other users of the tables.
 */
#include "commands/plugins/plugins_exec_via_sftp.h"

#include "commands/pty/local_command.h"

namespace tesmoro::commands {

namespace {
constexpr std::uint64_t kDefaultTimeoutMs = 30'000;
constexpr std::string_view kSessionNotFound = "SFTP session not found";
}  // namespace

ExecOutput plugins_exec_via_sftp(SshState& ssh, SftpState& sftp, const ExecViaSftpArgs& args) {
  const std::uint64_t timeout_ms = args.timeoutMs.value_or(kDefaultTimeoutMs);
  std::shared_ptr<SshConnection> connection;
  bool local = false;
  {
    auto sessions = ssh.sessions.lock();
    auto it = sessions->find(args.sftpSessionId);
    if (it != sessions->end()) {
      connection = it->second.connection;
      // An entry without a connection means the local host, so a null connection alone cannot tell
      // local from not found.
      local = !connection;
    }
  }
  if (!connection && !local) {
    auto sessions = sftp.sessions.lock();
    auto it = sessions->find(args.sftpSessionId);
    if (it == sessions->end()) return ExecOutput::failed(std::string(kSessionNotFound));
    if (!it->second) local = true;
    else connection = it->second->own_connection;
    if (!connection && !local) return ExecOutput::failed(std::string(kSessionNotFound));
  }
  if (local) return run_local_command(args.command, timeout_ms);
  return exec_with_timeout(connection, args.command, timeout_ms);
}

}  // namespace tesmoro::commands
