#include "commands/sftp/sftp_session_commands.h"

#include "commands/sftp/protocol/sftp_channel_stream.h"
#include "commands/sftp/protocol/sftp_client.h"
#include "commands/sftp/sftp_outcome.h"
#include "commands/ssh/transport/connect.h"

namespace tesmoro::commands {

using bridge::Json;

namespace {
constexpr std::string_view kLocalAuthType = "local";
constexpr std::string_view kSshNotConnected = "SSH not connected";
constexpr std::uint16_t kDefaultPort = 22;
// SFTP connections keep alive every 10 seconds whatever the terminal preference says.
constexpr std::uint64_t kKeepaliveSeconds = 10;
// Opening the channel, starting the subsystem and the SFTP handshake, each.
constexpr auto kStartTimeout = std::chrono::seconds(30);
// How long sftp_disconnect keeps the connection for its disconnect message to go out.
constexpr auto kDisconnectWait = std::chrono::seconds(5);
}  // namespace

// Asks for the disconnect and holds the handle until the owner thread has acted on it: the last handle
// released at once would stop the connection before the disconnect message is sent.
static void disconnect_and_wait(const std::shared_ptr<SshConnection>& connection) {
  connection->disconnect();
  const auto deadline = runtime::Deadline::after(kDisconnectWait);
  for (;;) {
    auto alive = connection->run<bool>([](LoopContext* loop) { return loop != nullptr; }, deadline);
    if (!alive || !*alive) return;
  }
}

// A channel with the "sftp" subsystem on the connection and our client started on it; the SSH client's text
// when the channel or the request fails, the SFTP error text when the handshake does.
static std::expected<std::shared_ptr<SftpClient>, std::string> start_sftp(
    const std::shared_ptr<SshConnection>& connection) {
  auto stream = open_sftp_stream(connection, runtime::Deadline::after(kStartTimeout));
  if (!stream) return std::unexpected(stream.error());
  auto client = SftpClient::start(std::move(*stream), runtime::Deadline::after(kStartTimeout));
  if (!client) return std::unexpected(client.error().text);
  return *client;
}

// Stores an entry, replacing any under the id; the replaced entry is released without a word to its server.
static void store(SftpState& state, const std::string& id, std::optional<SftpSessionEntry> entry) {
  std::optional<SftpSessionEntry> replaced;
  {
    auto sessions = state.sessions.lock();
    auto [it, inserted] = sessions->try_emplace(id, std::nullopt);
    if (!inserted) replaced = std::move(it->second);
    it->second = std::move(entry);
  }
  // Released outside the lock: ending a session may wait for its stream to stop.
}

Json sftp_connect(SftpState& state, const SftpConnectArgs& args) {
  if (args.authType == kLocalAuthType) {
    store(state, args.sessionId, std::nullopt);
    return outcome_json({});
  }
  ConnectParams params{args.host,     args.port.value_or(kDefaultPort), args.username, args.authType,
                       args.password, args.privateKeyPath, args.passphrase, kKeepaliveSeconds};
  auto connection = connect_and_authenticate(params, state.owner_threads);
  if (!connection) return outcome_json(std::unexpected(connection.error()));
  // On failure the new connection is released without a disconnect message.
  auto client = start_sftp(*connection);
  if (!client) return outcome_json(std::unexpected(client.error()));
  store(state, args.sessionId, SftpSessionEntry{std::move(*client), std::move(*connection)});
  return outcome_json({});
}

Json sftp_attach(SshState& ssh, SftpState& sftp, const std::string& session_id) {
  std::shared_ptr<SshConnection> connection;
  {
    auto sessions = ssh.sessions.lock();
    auto it = sessions->find(session_id);
    if (it == sessions->end()) return outcome_json(std::unexpected(std::string(kSshNotConnected)));
    connection = it->second.connection;
  }
  if (!connection) {
    store(sftp, session_id, std::nullopt);
    return outcome_json({});
  }
  // The terminal's connection is shared, never released or disconnected here.
  auto client = start_sftp(connection);
  if (!client) return outcome_json(std::unexpected(client.error()));
  store(sftp, session_id, SftpSessionEntry{std::move(*client), nullptr});
  return outcome_json({});
}

// Ends the session under the id: the SFTP channel, and the connection when the session owns one. The table
// stays locked across the shut-down and the disconnect (up to kDisconnectWait), on purpose: a lookup of the id
// meanwhile waits instead of finding a half-closed session, and a reconnect under the same id stores its entry
// only after the old connection's goodbye. Other sessions' commands wait as well; disconnects are rare and
// short.
static void end_session(SftpState& state, const std::string& session_id) {
  auto sessions = state.sessions.lock();
  auto node = sessions->extract(session_id);
  if (node && node.mapped()) {
    node.mapped()->client->shutdown();
    if (node.mapped()->own_connection) disconnect_and_wait(node.mapped()->own_connection);
  }
}

// A terminal's shared connection stays; a connection of the session's own has nobody else and is closed, or
// it would stay logged in with nothing left to reach it.
Json sftp_detach(SftpState& state, const std::string& session_id) {
  end_session(state, session_id);
  return outcome_json({});
}

Json sftp_disconnect(SftpState& state, const std::string& session_id) {
  end_session(state, session_id);
  return Json(true);
}

}  // namespace tesmoro::commands
