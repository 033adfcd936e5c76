#pragma once
// The shared SSH session table: session id to entry, under one FIFO mutex held only to look up, insert or
// remove. Entries hand out shared handles; long work runs outside the lock.

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "commands/shell/input_queue.h"
#include "commands/shell/output_scanner.h"
#include "runtime/fifo_mutex.h"
#include "runtime/owner_threads.h"

namespace tesmoro::commands {

class SshConnection;  // one live SSH connection (its owner thread and channels)

struct SshSessionEntry {
  SharedText current_dir;
  SharedText home_dir;
  std::shared_ptr<SshConnection> connection;  // null for the built-in local host
  std::optional<ShellSender> shell;           // the running shell's input queue, the only kept sender
};

struct SshState {
  runtime::FifoMutex<std::unordered_map<std::string, SshSessionEntry>> sessions;
  // The connections' and local shells' threads; last, so they stop first, while everything they use is there.
  runtime::OwnerThreads owner_threads;
};

}  // namespace tesmoro::commands
