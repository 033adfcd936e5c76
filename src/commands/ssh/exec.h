#pragma once
// Command execution on a session: remote over a fresh exec channel, or on this machine for the local host.
// Replies with ExecOutput; a non-zero exit code is no failure.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "bridge/argument_reader.h"
#include "commands/shell/exec_output.h"
#include "commands/ssh/ssh_state.h"
#include "commands/ssh/transport/connection.h"

namespace tesmoro::commands {

struct ExecArgs {
  std::string sessionId;
  std::string command;
  std::optional<std::uint64_t> timeoutMs;
};

// ssh_exec's time-out when the caller gives none (ms).
inline constexpr std::uint64_t kExecDefaultTimeoutMs = 30000;

// Looks the session up (lock held only for that) and runs the command remotely or locally.
ExecOutput exec_on_session(SshState& state, const ExecArgs& args, std::uint64_t default_timeout_ms);
// exec_on_session with ssh_exec's default time-out.
ExecOutput ssh_exec(SshState& state, const ExecArgs& args);
// The remote execution under a time-out. On the time-out the command is sent TERM, KILL 2 s later if its
// channel is still open, and the channel is closed: a process left running would keep its server session slot.
ExecOutput exec_with_timeout(const std::shared_ptr<SshConnection>& connection, const std::string& command,
                             std::uint64_t timeout_ms);

// A task running one exec request and collecting its output until the exit status (or the channel's close)
// arrives, reading on past end-of-file: OpenSSH often sends end-of-file before the exit status. The command's
// input ends at once (end-of-file after the request). `done` is called once on the owner thread, unless
// `abandoned` was set first; then the task stops the command (TERM, KILL after 2 s) and closes the channel.
std::unique_ptr<ChannelTask> make_exec_task(std::string command, std::function<void(ExecOutput)> done,
                                            std::shared_ptr<std::atomic<bool>> abandoned = nullptr);

}  // namespace tesmoro::commands

namespace tesmoro::bridge {
template <>
struct RecordDef<commands::ExecArgs> {
  using A = commands::ExecArgs;
  static constexpr std::string_view name = "ExecArgs";
  static constexpr auto fields = std::make_tuple(field("sessionId", &A::sessionId), field("command", &A::command),
                                                 field("timeoutMs", &A::timeoutMs));
};
}  // namespace tesmoro::bridge
