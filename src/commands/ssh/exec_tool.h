#pragma once
// ssh_exec_tool: ssh_exec for the AI tools and plugins, whose commands (builds, test runs, installs) may run
// for minutes, so the caller's time limit is honoured and the default is long.

#include <cstdint>

#include "commands/ssh/exec.h"

namespace tesmoro::commands {

// The time-out when the caller gives none (ms); ssh_exec's 30 s would cut off ordinary builds.
inline constexpr std::uint64_t kExecToolDefaultTimeoutMs = 120'000;

// Runs the command on the session (remote, or locally for the local host); every failure is in the reply.
ExecOutput ssh_exec_tool(SshState& state, const ExecArgs& args);

}  // namespace tesmoro::commands
