/*
 * Adds sessions to the shared table and takes them out again. Connecting, which blocks until
 * authentication has ended, is finished before the table lock is taken, so other sessions'
 * commands are not held up and a failure leaves the table as it was. An entry with a null
 * connection stands for the local host, and ssh_shell chooses between a local and a remote shell
 * by that alone.
 */
#include "commands/ssh/session_commands.h"

#include "commands/ssh/transport/connect.h"

namespace tesmoro::commands {

namespace {
constexpr std::uint16_t kDefaultPort = 22;
constexpr std::uint64_t kDefaultKeepaliveSeconds = 10;  // also used for 0, which the page sends for "Off"
}  // namespace

static SharedText new_text_holder() { return std::make_shared<runtime::FifoMutex<std::optional<std::string>>>(); }

bridge::CommandOutcome ssh_connect(SshState& state, const ConnectArgs& args) {
  std::shared_ptr<SshConnection> connection;
  if (args.authType != "local") {
    // An absent keep-alive interval is folded into 0, so both become 10 seconds, while 30 stays
    // 30.
    ConnectParams params{args.host,
                         args.port.value_or(kDefaultPort),
                         args.username,
                         args.authType,
                         args.password,
                         args.privateKeyPath,
                         args.passphrase,
                         args.keepaliveInterval.value_or(0) == 0 ? kDefaultKeepaliveSeconds : *args.keepaliveInterval};
    auto opened = connect_and_authenticate(params, state.owner_threads);
    if (!opened) return bridge::CommandOutcome::failed(opened.error());
    connection = std::move(*opened);
  }
  SshSessionEntry entry{new_text_holder(), new_text_holder(), std::move(connection), std::nullopt};
  {
    auto sessions = state.sessions.lock();
    // A replaced entry is dropped here, under the lock, without any close or disconnect.
    (*sessions)[args.sessionId] = std::move(entry);
  }
  return bridge::CommandOutcome::done();
}

bool ssh_disconnect(SshState& state, const std::string& session_id) {
  auto sessions = state.sessions.lock();
  auto it = sessions->find(session_id);
  if (it == sessions->end()) return true;
  // Moved out before the erase, which destroys the table's own entry while its shell and
  // connection are still needed below.
  SshSessionEntry entry = std::move(it->second);
  sessions->erase(it);
  if (entry.shell) {
    (void)entry.shell->send(ShellCommand{ShellCommand::Close{}});
    entry.shell.reset();
  }
  if (entry.connection) entry.connection->disconnect();
  return true;
}

}  // namespace tesmoro::commands
