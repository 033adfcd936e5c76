#pragma once
// Commands of the built-in local host: `/bin/sh -c` in the home folder under a time-out.

#include <cstdint>
#include <string>

#include "commands/shell/exec_output.h"

namespace tesmoro::commands {

// Output capped at 5 MiB per stream, decoded with replacement; a timed-out command is ended (its process
// group killed) and answers "Command timed out after {} seconds".
ExecOutput run_local_command(const std::string& command, std::uint64_t timeout_ms);

}  // namespace tesmoro::commands
