/*
 * Turns the output of a one-shot remote command into a shared home path, and looks up a session's
 * directory under its locks.
 */
#include "commands/ssh/working_dir.h"

#include "commands/ssh/exec.h"

namespace tesmoro::commands {

static constexpr std::string_view kHomeProbe = "echo \"$HOME\"";

std::unique_ptr<ChannelTask> make_home_probe(SharedText home) {
  return make_exec_task(std::string(kHomeProbe), [home](ExecOutput out) {
    if (out.error) return;
    std::string trimmed(trim_white_space(out.stdout_text));
    // "/home/ann\n" is stored as "/home/ann"; an empty answer, or one starting with other text,
    // leaves `home` as it was.
    if (!trimmed.empty() && trimmed.front() == '/') store_text(home, std::move(trimmed));
  });
}

std::optional<std::string> ssh_get_cwd(SshState& state, const std::string& session_id) {
  auto sessions = state.sessions.lock();
  auto it = sessions->find(session_id);
  if (it == sessions->end()) return std::nullopt;
  // The one place that holds two locks: the table, then the session's directory.
  auto dir = it->second.current_dir->lock();
  // Copied before either lock is released, so the caller needs none.
  return *dir;
}

}  // namespace tesmoro::commands
