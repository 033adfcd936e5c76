#pragma once
// The working directory of a session, learned from what its shell prints: the directory report (OSC 7 with a
// file:// address) or, failing that, a window title "user@host: DIR" (OSC 0, then OSC 2), where DIR may start
// with "~" once the home folder is known. Each chunk is scanned on its own.

#include <string>
#include <string_view>

#include "bridge/call.h"
#include "commands/ssh/transport/connection.h"
#include "commands/ssh/ssh_state.h"
#include "app/app.h"

namespace tesmoro::commands {

// At most one update of `cwd` per chunk; takes the home lock and the cwd lock one after the other, never both.
void scan_terminal_output(std::string_view chunk, const SharedText& cwd, const SharedText& home);

// The text (valid UTF-8) without Unicode white space at either end.
std::string_view trim_white_space(std::string_view text);

// "%41" -> "A"; a "%" not followed by two hex digits stays; the result is decoded with replacement.
std::string percent_decode(std::string_view text);

// Runs `echo "$HOME"` on its own channel and stores the trimmed answer in `home` when it is an absolute path.
std::unique_ptr<ChannelTask> make_home_probe(SharedText home);

// The tracked directory, or nullopt for an unknown session or an unknown directory.
std::optional<std::string> ssh_get_cwd(SshState& state, const std::string& session_id);
void invoke_ssh_get_cwd(App& app, bridge::Call& call);

}  // namespace tesmoro::commands
