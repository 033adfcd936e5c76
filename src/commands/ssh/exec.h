#pragma once
// Command execution on a session: remote over a fresh exec channel, or on this machine for the local host.
// Replies with ExecOutput; a non-zero exit code is no failure.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "bridge/argument_reader.h"
#include "bridge/call.h"
#include "commands/ssh/transport/connection.h"
#include "commands/ssh/ssh_state.h"
#include "app/app.h"

namespace tesmoro::commands {

struct ExecArgs {
  std::string sessionId;
  std::string command;
  std::optional<std::uint64_t> timeoutMs;
};

// {"stdout","stderr","code"} in this order, or {"error"}.
struct ExecOutput {
  std::optional<std::string> error;
  std::string stdout_text;
  std::string stderr_text;
  std::int32_t code = 0;

  static ExecOutput failed(std::string text) { return ExecOutput{std::move(text), {}, {}, 0}; }
};

// Each stream keeps at most this many bytes (a remote one may pass it by one read of at most kExecReadBytes).
inline constexpr std::size_t kExecStreamCap = 5 * 1024 * 1024;
inline constexpr std::size_t kExecReadBytes = 32768;
// Longer time-outs are waited as this long (about 31 years), which keeps the clock arithmetic in range.
inline constexpr std::uint64_t kLongestWaitMs = 1'000'000'000'000ull;
// ssh_exec's time-out when the caller gives none (ms).
inline constexpr std::uint64_t kExecDefaultTimeoutMs = 30000;

bridge::OrderedJson serialize_exec_output(const ExecOutput& output);
// "Command timed out after {ms / 1000} seconds".
std::string exec_timed_out_text(std::uint64_t timeout_ms);

// Looks the session up (lock held only for that) and runs the command remotely or locally.
ExecOutput exec_on_session(SshState& state, const ExecArgs& args, std::uint64_t default_timeout_ms);
// The remote execution under a time-out; an abandoned channel is closed.
ExecOutput exec_with_timeout(const std::shared_ptr<SshConnection>& connection, const std::string& command,
                             std::uint64_t timeout_ms);

// A task running one exec request and collecting its output until the exit status (or the channel's close)
// arrives, reading on past end-of-file: OpenSSH often sends end-of-file before the exit status. `done` is
// called once on the owner thread, unless `abandoned` was set first.
std::unique_ptr<ChannelTask> make_exec_task(std::string command, std::function<void(ExecOutput)> done,
                                            std::shared_ptr<std::atomic<bool>> abandoned = nullptr);

void invoke_ssh_exec(App& app, bridge::Call& call);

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
