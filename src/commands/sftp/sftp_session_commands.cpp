#include "commands/sftp/sftp_session_commands.h"

#include "commands/sftp/sftp_client.h"
#include "commands/sftp/sftp_invoke.h"

namespace tesmoro::commands {

using bridge::Json;

namespace {
constexpr std::string_view kLocalAuthType = "local";
constexpr std::string_view kSshNotConnected = "SSH not connected";
}  // namespace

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
  return outcome_json(std::unexpected(std::string("SSH connections are not available in this build")));
}

Json sftp_attach(SshState& ssh, SftpState& sftp, const std::string& session_id) {
  bool local = false;
  {
    auto sessions = ssh.sessions.lock();
    auto it = sessions->find(session_id);
    if (it == sessions->end()) return outcome_json(std::unexpected(std::string(kSshNotConnected)));
    local = !it->second.connection;
  }
  if (local) {
    store(sftp, session_id, std::nullopt);
    return outcome_json({});
  }
  return outcome_json(std::unexpected(std::string("SSH connections are not available in this build")));
}

Json sftp_detach(SftpState& state, const std::string& session_id) {
  auto sessions = state.sessions.lock();
  auto node = sessions->extract(session_id);
  // Shut down under the lock, so lookups of other commands wait until the session is gone.
  if (node && node.mapped()) node.mapped()->client->shutdown();
  return outcome_json({});
}

Json sftp_disconnect(SftpState& state, const std::string& session_id) {
  auto sessions = state.sessions.lock();
  auto node = sessions->extract(session_id);
  if (node && node.mapped()) node.mapped()->client->shutdown();
  return Json(true);
}

static std::expected<std::string, std::string> read_session_id(bridge::Call& call) {
  return bridge::read_command_argument<std::string>(call.command, "sessionId", call.payload);
}

void invoke_sftp_connect(App& app, bridge::Call& call) {
  answer_with_args<SftpConnectArgs>(
      call, [&](const SftpConnectArgs& a) { return sftp_connect(app.state<SftpState>(), a); });
}
void invoke_sftp_attach(App& app, bridge::Call& call) {
  auto id = read_session_id(call);
  if (!id) return call.reply.reject(id.error());
  call.reply.resolve(sftp_attach(app.state<SshState>(), app.state<SftpState>(), *id));
}
void invoke_sftp_detach(App& app, bridge::Call& call) {
  auto id = read_session_id(call);
  if (!id) return call.reply.reject(id.error());
  call.reply.resolve(sftp_detach(app.state<SftpState>(), *id));
}
void invoke_sftp_disconnect(App& app, bridge::Call& call) {
  auto id = read_session_id(call);
  if (!id) return call.reply.reject(id.error());
  call.reply.resolve(sftp_disconnect(app.state<SftpState>(), *id));
}

}  // namespace tesmoro::commands
