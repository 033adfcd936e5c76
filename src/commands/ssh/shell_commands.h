#pragma once
// Interactive shells: ssh_shell starts one per session (a remote shell on the connection, or a local
// pseudo-terminal shell for the local host), ssh_input / ssh_resize / ssh_dispose_shell feed its ShellCommand
// queue. A new shell on a session starts first and then closes the previous one.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "bridge/argument_reader.h"
#include "bridge/reply.h"
#include "commands/shell/environment.h"
#include "commands/ssh/ssh_state.h"

namespace tesmoro::commands {

struct ShellArgs {
  std::string sessionId;
  std::optional<std::uint16_t> cols;
  std::optional<std::uint16_t> rows;
  std::optional<std::uint16_t> width;
  std::optional<std::uint16_t> height;
  std::optional<std::string> termEnv;
  std::optional<std::string> localShellPath;
  std::optional<std::vector<EnvVar>> environmentVariables;
};

struct InputArgs {
  std::string sessionId;
  std::string data;
};

struct ResizeArgs {
  std::string sessionId;
  std::uint16_t cols = 0;
  std::uint16_t rows = 0;
  std::optional<std::uint16_t> width;
  std::optional<std::uint16_t> height;
};

// Sizes a shell starts with: cells in 1..1000 (else 80 by 24), pixels in 1..1000 (else 8 and 16 per cell).
struct ShellSize {
  std::uint16_t cols, rows, width, height;
};
ShellSize start_size(const ShellArgs& args);

// The remote shell's exec command: the exports of the usable variables, then the user's login shell.
std::string remote_start_command(const std::vector<EnvVar>& vars);

bridge::CommandOutcome ssh_shell(App& app, SshState& state, const ShellArgs& args, bridge::ChannelRef on_data);
void ssh_input(SshState& state, const InputArgs& args);
void ssh_resize(SshState& state, const ResizeArgs& args);
bool ssh_dispose_shell(SshState& state, const std::string& session_id);

}  // namespace tesmoro::commands

namespace tesmoro::bridge {
template <>
struct RecordDef<commands::ShellArgs> {
  using A = commands::ShellArgs;
  static constexpr std::string_view name = "ShellArgs";
  static constexpr auto fields =
      std::make_tuple(field("sessionId", &A::sessionId), field("cols", &A::cols), field("rows", &A::rows),
                      field("width", &A::width), field("height", &A::height), field("termEnv", &A::termEnv),
                      field("localShellPath", &A::localShellPath),
                      field("environmentVariables", &A::environmentVariables));
};
template <>
struct RecordDef<commands::InputArgs> {
  static constexpr std::string_view name = "InputArgs";
  static constexpr auto fields =
      std::make_tuple(field("sessionId", &commands::InputArgs::sessionId), field("data", &commands::InputArgs::data));
};
template <>
struct RecordDef<commands::ResizeArgs> {
  using A = commands::ResizeArgs;
  static constexpr std::string_view name = "ResizeArgs";
  static constexpr auto fields = std::make_tuple(field("sessionId", &A::sessionId), field("cols", &A::cols),
                                                 field("rows", &A::rows), field("width", &A::width),
                                                 field("height", &A::height));
};
}  // namespace tesmoro::bridge
