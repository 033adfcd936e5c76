#pragma once
// The one lookup every file command starts with.

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "commands/sftp/protocol/sftp_client.h"
#include "commands/sftp/sftp_state.h"

namespace tesmoro::commands {

inline constexpr std::string_view kSftpNotConnected = "SFTP not connected";

// The session's SFTP client, null for a local-host entry (the command then works on the local disk), or
// "SFTP not connected" when the id has no entry. The table is locked for the lookup only.
[[nodiscard]] std::expected<std::shared_ptr<SftpClient>, std::string> get_sftp_session(SftpState& state,
                                                                                       const std::string& id);

}  // namespace tesmoro::commands
