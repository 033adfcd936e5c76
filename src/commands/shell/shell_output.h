#pragma once
// Where a shell's output goes, remote or local: each standard-output chunk is scanned for the working directory
// before it is sent; chunks become one credited channel message each, as text with invalid UTF-8 replaced; a
// character cut by a chunk boundary is held back and sent whole with the next chunk. The end of the shell is
// announced once with "ssh:shellClosed", after the shell's last output.

#include <functional>
#include <string>
#include <string_view>

#include "app/app.h"
#include "bridge/argument_reader.h"
#include "commands/shell/output_scanner.h"

namespace tesmoro::commands {

// Undelivered bytes on a shell's channel above which the shell stops reading (the page is behind).
inline constexpr std::size_t kShellBacklogLimit = 1 << 20;
// Units (UTF-16 code units) of output the page may hold unacknowledged before the shell stops reading: enough
// to keep a fast page busy between acknowledgements, small enough that one shell cannot fill the page's memory.
inline constexpr std::size_t kShellCreditWindow = 1 << 20;

class ShellOutput {
 public:
  ShellOutput(App& app, bridge::ChannelRef channel, std::string session_id, SharedText cwd, SharedText home)
      : app_(&app), channel_(channel), head_(channel_delivery_head(channel.id)), session_id_(std::move(session_id)),
        cwd_(std::move(cwd)), home_(std::move(home)) {}
  ~ShellOutput() { closed(); }
  ShellOutput(const ShellOutput&) = delete;
  ShellOutput& operator=(const ShellOutput&) = delete;

  // Called (from any thread) when a paused shell should look at ready() again: wakes the shell's reader.
  void set_waker(std::function<void()> wake) { wake_ = std::move(wake); }
  // False while the page has not taken, or not acknowledged, enough of what was sent: the shell should read no
  // more for now. When false, the waker is called once the channel makes progress, unless woken_on_progress()
  // says the host cannot tell, and the shell must look again on a timer.
  bool ready();
  bool woken_on_progress() const { return woken_on_progress_; }
  // A standard-output chunk: scanned, then sent.
  void stdout_chunk(std::string_view bytes);
  // Standard error (or other extended data): sent, never scanned.
  void stderr_chunk(std::string_view bytes);
  // Emits "ssh:shellClosed" with the session id, the first time only.
  void closed();
  // For a shell that never started: no event.
  void closed_silently() { closed_ = true; }

 private:
  void send(std::string& carry, std::string_view bytes, bool final = false);

  App* app_;
  bridge::ChannelRef channel_;
  std::string head_;
  std::string session_id_;
  SharedText cwd_;
  SharedText home_;
  std::string stdout_carry_;
  std::string stderr_carry_;
  std::function<void()> wake_;
  bool woken_on_progress_ = false;
  bool closed_ = false;
};

// The length of an incomplete UTF-8 sequence at the end of `bytes` (0 to 3).
std::size_t incomplete_utf8_tail(std::string_view bytes);

// Appends `bytes` to `out` as the inside of a JSON string literal, every invalid UTF-8 sequence replaced by
// U+FFFD, and adds the text's length in UTF-16 code units to `units`. Unless `final`, stops before a sequence
// that is cut by the end of `bytes` but valid so far; returns the bytes taken.
std::size_t append_json_text(std::string_view bytes, std::string& out, std::size_t& units, bool final = false);

}  // namespace tesmoro::commands
