#pragma once
// plugins_exec_via_sftp: a plugin's shell command run on the connection behind an SFTP pane's session id.

#include <cstdint>
#include <optional>
#include <string>

#include "bridge/argument_reader.h"
#include "commands/sftp/sftp_state.h"
#include "commands/ssh/exec.h"
#include "commands/ssh/ssh_state.h"

namespace tesmoro::commands {

struct ExecViaSftpArgs {
  std::string sftpSessionId;
  std::string command;
  std::optional<std::uint64_t> timeoutMs;  // 30,000 when absent
};

// Looks the id up in the SSH table first (an attached SFTP pane shares the terminal's id), then in the SFTP
// table; runs the command there, or locally for the local host. Never fails otherwise than in the reply.
ExecOutput plugins_exec_via_sftp(SshState& ssh, SftpState& sftp, const ExecViaSftpArgs& args);

}  // namespace tesmoro::commands

template <>
struct tesmoro::bridge::RecordDef<tesmoro::commands::ExecViaSftpArgs> {
  using T = tesmoro::commands::ExecViaSftpArgs;
  static constexpr std::string_view name = "ExecViaSftpArgs";
  static constexpr auto fields = std::make_tuple(field("sftpSessionId", &T::sftpSessionId),
                                                 field("command", &T::command), field("timeoutMs", &T::timeoutMs));
};
