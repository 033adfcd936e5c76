/*
 * Looks up a session's client by id and returns shared ownership of it.
 */
#include "commands/sftp/sftp_session.h"

namespace tesmoro::commands {

std::expected<std::shared_ptr<SftpClient>, std::string> get_sftp_session(SftpState& state,
                                                                         const std::string& id) {
  auto sessions = state.sessions.lock();
  auto it = sessions->find(id);
  if (it == sessions->end()) return std::unexpected(std::string(kSftpNotConnected));
  if (!it->second) return std::shared_ptr<SftpClient>();
  // Copied while the lock is held, so the client outlives its entry's removal.
  return it->second->client;
}

}  // namespace tesmoro::commands
