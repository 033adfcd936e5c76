#pragma once
// The outcome the SFTP commands that do a thing reply with.

#include <expected>
#include <string>

#include "bridge/reply.h"

namespace tesmoro::commands {

// {"ok": true} or {"error": text}.
inline bridge::Json outcome_json(const std::expected<void, std::string>& result) {
  return bridge::serialize_command_outcome(result ? bridge::CommandOutcome::done()
                                                  : bridge::CommandOutcome::failed(result.error()));
}

}  // namespace tesmoro::commands
