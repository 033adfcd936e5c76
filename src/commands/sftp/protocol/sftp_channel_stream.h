#pragma once
// An SSH session channel running the "sftp" subsystem, as the byte stream our SFTP client talks over. The
// channel is a task on the connection's owner thread; other threads only queue bytes and wake the loop.

#include <expected>
#include <memory>
#include <string>

#include "commands/sftp/protocol/byte_stream.h"
#include "commands/ssh/transport/connection.h"
#include "runtime/deadline.h"

namespace tesmoro::commands {

// Opens a session channel on the connection and starts the "sftp" subsystem on it; the SSH client's own
// text on failure. The connection is neither released nor disconnected by this.
[[nodiscard]] std::expected<std::unique_ptr<ByteStream>, std::string> open_sftp_stream(
    const std::shared_ptr<SshConnection>& connection, const runtime::Deadline& deadline);

}  // namespace tesmoro::commands
