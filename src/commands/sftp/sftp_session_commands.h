#pragma once
// Opening and closing SFTP sessions: on a connection of their own, on a terminal's running SSH connection, or
// as the local host, whose file commands work on the local disk.

#include <cstdint>
#include <optional>
#include <string>

#include "bridge/argument_reader.h"
#include "commands/sftp/sftp_state.h"
#include "commands/ssh/ssh_state.h"

namespace tesmoro::commands {

struct SftpConnectArgs {
  std::string sessionId;
  std::string host;
  std::optional<std::uint16_t> port;  // 22 when absent
  std::string username;
  std::string authType;  // "local" selects the local host
  std::optional<std::string> password;
  std::optional<std::string> privateKeyPath;
  std::optional<std::string> passphrase;
};

// CommandOutcome JSON.
bridge::Json sftp_connect(SftpState& state, const SftpConnectArgs& args);
bridge::Json sftp_attach(SshState& ssh, SftpState& sftp, const std::string& session_id);
// Always {"ok": true}.
bridge::Json sftp_detach(SftpState& state, const std::string& session_id);
// Always true.
bridge::Json sftp_disconnect(SftpState& state, const std::string& session_id);

}  // namespace tesmoro::commands

template <>
struct tesmoro::bridge::RecordDef<tesmoro::commands::SftpConnectArgs> {
  using T = tesmoro::commands::SftpConnectArgs;
  static constexpr std::string_view name = "SftpConnectArgs";
  static constexpr auto fields =
      std::make_tuple(field("sessionId", &T::sessionId), field("host", &T::host), field("port", &T::port),
                      field("username", &T::username), field("authType", &T::authType),
                      field("password", &T::password), field("privateKeyPath", &T::privateKeyPath),
                      field("passphrase", &T::passphrase));
};
