/*
 * Starts a session's shell and passes input, sizes and the end to it. ssh_shell copies the entry's
 * shared handles under the table lock, releases it, starts a shell that owns the queue's receiver,
 * and stores the sender in the entry only once the start has succeeded, so a failed start leaves
 * the previous shell in place. Later commands look that sender up and send under the same lock, so
 * none can reach a sender while it is being replaced. Without an entry or a shell they do nothing.
 */
#include "commands/ssh/shell_commands.h"

#include <future>

#include "commands/pty/local_shell.h"
#include "commands/ssh/remote_shell.h"

namespace tesmoro::commands {

namespace {
constexpr std::uint16_t kDefaultCols = 80, kDefaultRows = 24;
constexpr std::uint16_t kMaxCells = 1000, kMaxPixels = 1000;
constexpr std::uint16_t kCellWidthPx = 8, kCellHeightPx = 16;
constexpr const char* kDefaultTerm = "xterm-256color";
constexpr std::string_view kStartPrefix = "export CLAUDE_CODE_NO_FLICKER=1; ";
constexpr std::string_view kStartExec = "exec \"${SHELL:-/bin/sh}\" -l";

// Out-of-range values are replaced, not clamped: 1200 columns become 80, not 1000.
std::uint16_t within(std::optional<std::uint16_t> v, std::uint16_t max, std::uint16_t fallback) {
  return v && *v >= 1 && *v <= max ? *v : fallback;
}

// The value between single quotes, each quote inside written as '\''.
std::string single_quoted(std::string_view value) {
  std::string out = "'";
  for (char c : value) {
    // Closes the quoted text, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

// Puts the new shell's sender into the entry and closes the one it replaces; a vanished entry drops the new
// sender, which ends the new shell at once.
void install_shell(SshState& state, const std::string& session_id, ShellSender sender) {
  // Declared outside the locked block, so the old sender is destroyed only after the table is
  // unlocked.
  std::optional<ShellSender> previous;
  {
    auto sessions = state.sessions.lock();
    auto it = sessions->find(session_id);
    if (it == sessions->end()) return;
    previous = std::exchange(it->second.shell, std::move(sender));
    if (previous && *previous) (void)previous->send(ShellCommand{ShellCommand::Close{}});
  }
}
}  // namespace

ShellSize start_size(const ShellArgs& args) {
  ShellSize s{};
  s.cols = within(args.cols, kMaxCells, kDefaultCols);
  s.rows = within(args.rows, kMaxCells, kDefaultRows);
  // Derived from the columns already checked, so 80 by 24 gives 640 by 384 pixels. The pixel limit
  // covers given values only: 200 columns derive 1600, and even 1000 rows derive 16000, which fits
  // 16 bits.
  s.width = within(args.width, kMaxPixels, static_cast<std::uint16_t>(s.cols * kCellWidthPx));
  s.height = within(args.height, kMaxPixels, static_cast<std::uint16_t>(s.rows * kCellHeightPx));
  return s;
}

std::string remote_start_command(const std::vector<EnvVar>& vars) {
  std::string exports;
  for (const EnvVar& v : vars) {
    // The key is written without quotes, unlike the value, so one that fails the check is left out
    // and the others still go.
    if (!usable_env_key(v.key)) continue;
    exports += "export " + v.key + "=" + single_quoted(v.value) + "; ";
  }
  // The exports must precede exec, which replaces the shell running them and hands their values
  // on. A variable named like the one in the prefix is exported later and wins.
  return std::string(kStartPrefix) + exports + std::string(kStartExec);
}

bridge::CommandOutcome ssh_shell(App& app, SshState& state, const ShellArgs& args, bridge::ChannelRef on_data) {
  const ShellSize size = start_size(args);
  const std::string term = args.termEnv.value_or(kDefaultTerm);
  const std::vector<EnvVar> vars = args.environmentVariables.value_or(std::vector<EnvVar>{});
  std::shared_ptr<SshConnection> connection;
  SharedText cwd, home;
  {
    auto sessions = state.sessions.lock();
    auto it = sessions->find(args.sessionId);
    if (it == sessions->end()) return bridge::CommandOutcome::failed("Not connected");
    // This copy keeps the connection object alive if ssh_disconnect removes the entry during the
    // start.
    connection = it->second.connection;
    cwd = it->second.current_dir;
    home = it->second.home_dir;
  }
  // A NUL would silently cut the value (and, remotely, the whole start command); the terminal type is a
  // variable's value too (TERM), locally and on the server.
  if (auto refusal = env_value_refusal(vars)) return bridge::CommandOutcome::failed(*refusal);
  if (term.find('\0') != std::string::npos)
    return bridge::CommandOutcome::failed("The terminal type contains a NUL character");
  auto [sender, receiver] = ShellQueue::create();

  if (!connection) {
    // posix_spawn takes a C string: a NUL would start another program than the one named.
    if (args.localShellPath && args.localShellPath->find('\0') != std::string::npos)
      return bridge::CommandOutcome::failed("The shell path contains a NUL character");
    LocalShellStart local{&app,  on_data, args.sessionId, args.localShellPath, term, size.cols, size.rows,
                          vars, cwd};
    if (auto spawned = spawn_local_shell(std::move(local), std::move(receiver), state.owner_threads); !spawned)
      return bridge::CommandOutcome::failed(spawned.error());
  } else {
    // Must happen while the receiver is still held here, since it is moved into the task below.
    receiver.set_notify(connection->waker());
    // Shared because std::function needs a copyable callback and a promise can only be moved. A
    // second set_value would throw, so the callback may run only once.
    auto started = std::make_shared<std::promise<std::expected<void, std::string>>>();
    auto result = started->get_future();
    RemoteShellStart start{&app, on_data, args.sessionId, term, size, remote_start_command(vars), cwd, home,
                           connection, [started](std::expected<void, std::string> r) { started->set_value(r); }};
    connection->add_task(make_remote_shell(std::move(start), std::move(receiver)));
    std::expected<void, std::string> outcome;
    {
      // The table is unlocked during this wait for the owner thread's answer.
      runtime::BlockingScope blocking;
      outcome = result.get();
    }
    if (!outcome) return bridge::CommandOutcome::failed(outcome.error());
  }
  install_shell(state, args.sessionId, std::move(sender));
  return bridge::CommandOutcome::done();
}

void ssh_input(SshState& state, const InputArgs& args) {
  auto sessions = state.sessions.lock();
  auto it = sessions->find(args.sessionId);
  if (it != sessions->end() && it->second.shell) (void)it->second.shell->send(ShellCommand{ShellCommand::Data{args.data}});
}

void ssh_resize(SshState& state, const ResizeArgs& args) {
  // A size out of range drops the whole request, so the shell keeps its current size instead of
  // falling back to 80 by 24.
  if (args.cols < 1 || args.cols > kMaxCells || args.rows < 1 || args.rows > kMaxCells) return;
  // Absent or zero pixels are derived, 120 columns giving 960. Given ones pass without the upper
  // limit used at the start.
  ShellCommand::Resize r{args.cols, args.rows,
                         args.width && *args.width ? *args.width : static_cast<std::uint16_t>(args.cols * kCellWidthPx),
                         args.height && *args.height ? *args.height
                                                     : static_cast<std::uint16_t>(args.rows * kCellHeightPx)};
  auto sessions = state.sessions.lock();
  auto it = sessions->find(args.sessionId);
  if (it != sessions->end() && it->second.shell) (void)it->second.shell->send(ShellCommand{r});
}

bool ssh_dispose_shell(SshState& state, const std::string& session_id) {
  auto sessions = state.sessions.lock();
  auto it = sessions->find(session_id);
  if (it == sessions->end()) return true;
  // Emptying the slot makes a repeated call harmless, and the entry stays, so ssh_shell can start
  // another shell on it.
  if (auto sender = std::exchange(it->second.shell, std::nullopt); sender && *sender)
    (void)sender->send(ShellCommand{ShellCommand::Close{}});
  return true;
}

}  // namespace tesmoro::commands
