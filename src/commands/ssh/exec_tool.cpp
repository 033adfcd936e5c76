/*
 * Forwards to exec_on_session; the long default applies only when args.timeoutMs is empty.
 */
#include "commands/ssh/exec_tool.h"

namespace tesmoro::commands {

ExecOutput ssh_exec_tool(SshState& state, const ExecArgs& args) {
  return exec_on_session(state, args, kExecToolDefaultTimeoutMs);
}

}  // namespace tesmoro::commands
