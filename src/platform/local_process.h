#pragma once
// Local commands: `/bin/sh -c COMMAND` (the Linux stand-in for `cmd /c`) in a folder, standard input from
// /dev/null, in a process group of its own so a time-out can end the command and everything it started.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>

#include "runtime/deadline.h"

namespace tesmoro::platform {

struct ProcessResult {
  bool timed_out = false;  // the deadline passed: the process group was killed, nothing else is meaningful
  std::string stdout_bytes;  // the first `cap` bytes of each stream; the rest is read and dropped
  std::string stderr_bytes;
  int exit_code = 0;  // the exit status, or 128 + the signal number that ended the command
};

// Runs the command, draining both pipes at once, until it exits and both pipes close or the deadline passes.
// Blocks the calling thread (marked as blocking); the operating system's error text when it cannot start.
[[nodiscard]] std::expected<ProcessResult, std::string> run_shell_command(const std::string& command,
                                                                          const std::optional<std::string>& folder,
                                                                          std::size_t cap,
                                                                          const runtime::Deadline& deadline);

}  // namespace tesmoro::platform
