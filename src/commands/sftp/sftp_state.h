#pragma once
// The shared SFTP session table: session id to an optional entry, where an absent entry means the built-in
// local host (file commands on the local disk).

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "runtime/fifo_mutex.h"
#include "runtime/owner_threads.h"

namespace tesmoro::commands {

class SftpClient;     // an SFTP v3 client on one channel
class SshConnection;  // defined by the SSH area

struct SftpSessionEntry {
  std::shared_ptr<SftpClient> client;
  std::shared_ptr<SshConnection> own_connection;  // set when the session opened a connection of its own
};

struct SftpState {
  runtime::FifoMutex<std::unordered_map<std::string, std::optional<SftpSessionEntry>>> sessions;
  // The threads of the sessions' own connections; last, so they stop first.
  runtime::OwnerThreads owner_threads;
};

}  // namespace tesmoro::commands
