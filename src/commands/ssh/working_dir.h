#pragma once
// A session's working directory: the home probe every remote shell starts with, and ssh_get_cwd, which
// answers what the session's shells reported (commands/shell/output_scanner.h).

#include <memory>
#include <optional>
#include <string>

#include "commands/ssh/ssh_state.h"
#include "commands/ssh/transport/connection.h"

namespace tesmoro::commands {

// Runs `echo "$HOME"` on its own channel and stores the trimmed answer in `home` when it is an absolute path.
std::unique_ptr<ChannelTask> make_home_probe(SharedText home);

// The tracked directory, or nullopt for an unknown session or an unknown directory.
std::optional<std::string> ssh_get_cwd(SshState& state, const std::string& session_id);

}  // namespace tesmoro::commands
