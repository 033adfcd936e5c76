#pragma once
// The session table's two writers: ssh_connect stores an entry (connected, or the built-in local host without a
// connection), ssh_disconnect removes it and ends what it holds.

#include <cstdint>
#include <optional>
#include <string>

#include "bridge/argument_reader.h"
#include "bridge/reply.h"
#include "commands/ssh/ssh_state.h"

namespace tesmoro::commands {

struct ConnectArgs {
  std::string sessionId;
  std::string host;
  std::optional<std::uint16_t> port;
  std::string username;
  std::string authType;
  std::optional<std::string> password;
  std::optional<std::string> privateKeyPath;
  std::optional<std::string> passphrase;
  std::optional<std::uint64_t> keepaliveInterval;
  std::optional<bool> agentForwarding;  // carried, not used
};

// Connects (or, for authType "local", makes a connection-less entry) and stores the entry under sessionId.
bridge::CommandOutcome ssh_connect(SshState& state, const ConnectArgs& args);
// Removes the entry, closes its shell and asks its connection to disconnect. Always true.
bool ssh_disconnect(SshState& state, const std::string& session_id);

}  // namespace tesmoro::commands

namespace tesmoro::bridge {
template <>
struct RecordDef<commands::ConnectArgs> {
  using A = commands::ConnectArgs;
  static constexpr std::string_view name = "ConnectArgs";
  static constexpr auto fields =
      std::make_tuple(field("sessionId", &A::sessionId), field("host", &A::host), field("port", &A::port),
                      field("username", &A::username), field("authType", &A::authType),
                      field("password", &A::password), field("privateKeyPath", &A::privateKeyPath),
                      field("passphrase", &A::passphrase), field("keepaliveInterval", &A::keepaliveInterval),
                      field("agentForwarding", &A::agentForwarding));
};
}  // namespace tesmoro::bridge
