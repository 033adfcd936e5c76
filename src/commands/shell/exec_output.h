#pragma once
// ExecOutput, the reply of every command execution, remote or local: {"stdout","stderr","code"} in this order,
// or {"error"}. A non-zero exit code is no failure.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "bridge/json.h"

namespace tesmoro::commands {

struct ExecOutput {
  std::optional<std::string> error;
  std::string stdout_text;
  std::string stderr_text;
  std::int32_t code = 0;

  static ExecOutput failed(std::string text) { return ExecOutput{std::move(text), {}, {}, 0}; }
};

// Each stream keeps at most this many bytes (a remote one may pass it by one read of at most kExecReadBytes).
inline constexpr std::size_t kExecStreamCap = 5 * 1024 * 1024;
inline constexpr std::size_t kExecReadBytes = 32768;
// Longer time-outs are waited as this long (about 31 years), which keeps the clock arithmetic in range.
inline constexpr std::uint64_t kLongestWaitMs = 1'000'000'000'000ull;

bridge::OrderedJson serialize_exec_output(const ExecOutput& output);
// "Command timed out after {ms / 1000} seconds".
std::string exec_timed_out_text(std::uint64_t timeout_ms);

}  // namespace tesmoro::commands
