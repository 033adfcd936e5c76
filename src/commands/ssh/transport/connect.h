#pragma once
// Connection set-up and authentication: the only way the backend opens an SSH connection.

#include <expected>
#include <memory>
#include <string>

#include "commands/ssh/transport/connection.h"

namespace tesmoro::commands {

// Connects (our own socket, TCP no-delay), runs the first key exchange and the host-key check within 15
// seconds, then authenticates with exactly one method: "password", or any other authType a private key.
// Blocks the calling task; returns the ready connection or one failure text. Never logs a secret. The owner
// thread is one of `owners`, which stops it before they are destroyed.
[[nodiscard]] std::expected<std::shared_ptr<SshConnection>, std::string> connect_and_authenticate(
    const ConnectParams& params, runtime::OwnerThreads& owners);

// Nothing when the key path lies in (or is) the home folder; the failure text otherwise.
[[nodiscard]] std::expected<void, std::string> check_private_key_path(const std::string& path);

inline constexpr const char* kConnectTimedOut = "Connection timed out after 15 seconds";
inline constexpr const char* kAuthenticationFailed = "Authentication failed";

}  // namespace tesmoro::commands
