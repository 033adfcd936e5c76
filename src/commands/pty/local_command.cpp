/*
 * Runs one shell command on this machine, waits for it, and turns the result into an ExecOutput,
 * in which a failed start and a time-out are both failures.
 */
#include "commands/pty/local_command.h"

#include "bridge/json.h"
#include "platform/local_process.h"
#include "platform/paths.h"

namespace tesmoro::commands {

ExecOutput run_local_command(const std::string& command, std::uint64_t timeout_ms) {
  // A longer time-out is cut to kLongestWaitMs.
  auto deadline = runtime::Deadline::after(std::chrono::milliseconds(std::min(timeout_ms, kLongestWaitMs)));
  auto ran = platform::run_shell_command(command, platform::home_folder(), kExecStreamCap, deadline);
  if (!ran) return ExecOutput::failed(ran.error());
  if (ran->timed_out) return ExecOutput::failed(exec_timed_out_text(timeout_ms));
  return ExecOutput{std::nullopt, bridge::utf8_lossy(ran->stdout_bytes), bridge::utf8_lossy(ran->stderr_bytes),
                    ran->exit_code};
}

}  // namespace tesmoro::commands
