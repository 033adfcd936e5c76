#pragma once
// The shape every SFTP command's entry point shares: read the "args" record, run the body, answer its value.

#include <expected>
#include <string>

#include "bridge/call.h"
#include "bridge/reply.h"

namespace tesmoro::commands {

template <class Args, class Body>
void answer_with_args(bridge::Call& call, Body&& body) {
  auto args = bridge::read_command_argument<Args>(call.command, "args", call.payload);
  if (!args) return call.reply.reject(args.error());
  call.reply.resolve(body(*args));
}

// {"ok": true} or {"error": text}.
inline bridge::Json outcome_json(const std::expected<void, std::string>& result) {
  return bridge::serialize_command_outcome(result ? bridge::CommandOutcome::done()
                                                  : bridge::CommandOutcome::failed(result.error()));
}

}  // namespace tesmoro::commands
