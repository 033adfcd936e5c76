#pragma once
// The working directory of a session, learned from what its shell prints: the directory report (OSC 7 with a
// file:// address) or, failing that, a window title "user@host: DIR" (OSC 0, then OSC 2), where DIR may start
// with "~" once the home folder is known. Each chunk is scanned on its own.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/fifo_mutex.h"

namespace tesmoro::commands {

// A session's working directory or home folder as its shells learn it; nullopt while unknown.
using SharedText = std::shared_ptr<runtime::FifoMutex<std::optional<std::string>>>;

// At most one update of `cwd` per chunk; takes the home lock and the cwd lock one after the other, never both.
void scan_terminal_output(std::string_view chunk, const SharedText& cwd, const SharedText& home);

// The text (valid UTF-8) without Unicode white space at either end.
std::string_view trim_white_space(std::string_view text);

// "%41" -> "A"; a "%" not followed by two hex digits stays; the result is decoded with replacement.
std::string percent_decode(std::string_view text);

// Replaces the value held by `holder`.
void store_text(const SharedText& holder, std::string value);

}  // namespace tesmoro::commands
