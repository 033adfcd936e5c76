#pragma once
// Local pseudo-terminal shells of the built-in local host, driven through the same ShellCommand queue, output
// channel and end event as remote shells.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "bridge/argument_reader.h"
#include "commands/shell/environment.h"
#include "commands/shell/input_queue.h"
#include "commands/shell/output_scanner.h"
#include "runtime/owner_threads.h"

namespace tesmoro::commands {

struct LocalShellStart {
  App* app = nullptr;
  bridge::ChannelRef channel;
  std::string session_id;
  std::optional<std::string> local_shell_path;
  std::string term;
  std::uint16_t cols = 80, rows = 24;
  std::vector<EnvVar> environment;
  SharedText cwd;  // the session's working directory: seeded with the home folder when still unknown
};

// The program: localShellPath when not blank (used untrimmed), else $SHELL when set and valid UTF-8 (even
// empty), else /bin/sh.
std::string local_shell_program(const std::optional<std::string>& local_shell_path);

// Starts the shell and the thread that serves it; "openpty: {}" or "spawn shell: {}" when it cannot. Nothing
// is awaited: the thread ends with the shell (a close order, the queue closing, or the end of its output),
// killing the process and emitting "ssh:shellClosed". The thread is one of `owners`.
[[nodiscard]] std::expected<void, std::string> spawn_local_shell(LocalShellStart start, ShellReceiver commands,
                                                               runtime::OwnerThreads& owners);

}  // namespace tesmoro::commands
