#pragma once
// The task of one remote shell on its connection's loop: a session channel with a pseudo-terminal and one exec
// request (the start command), then the pump: ShellCommands first, then output while the page keeps up.

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "app/app.h"
#include "bridge/argument_reader.h"
#include "commands/ssh/shell_commands.h"
#include "commands/ssh/ssh_state.h"
#include "commands/ssh/transport/connection.h"

namespace tesmoro::commands {

struct RemoteShellStart {
  App* app = nullptr;
  bridge::ChannelRef channel;
  std::string session_id;
  std::string term;
  ShellSize size{};
  std::string start_command;
  SharedText cwd;
  SharedText home;
  std::shared_ptr<SshConnection> connection;  // kept alive by the shell for its whole life
  // Called once on the owner thread: nothing when the shell runs, the failure text when it could not start.
  std::function<void(std::expected<void, std::string>)> started;
};

std::unique_ptr<ChannelTask> make_remote_shell(RemoteShellStart start, ShellReceiver commands);

}  // namespace tesmoro::commands
