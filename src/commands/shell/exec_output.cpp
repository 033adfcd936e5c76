/*
 * Turns a command's result into its JSON reply and words the time-out message.
 */
#include "commands/shell/exec_output.h"

namespace tesmoro::commands {

bridge::OrderedJson serialize_exec_output(const ExecOutput& output) {
  // An error drops any output or code set beside it.
  if (output.error) return bridge::OrderedJson{{"error", *output.error}};
  bridge::OrderedJson j = bridge::OrderedJson::object();
  j["stdout"] = output.stdout_text;
  j["stderr"] = output.stderr_text;
  j["code"] = output.code;
  return j;
}

std::string exec_timed_out_text(std::uint64_t timeout_ms) {
  // Whole seconds, rounded down: 1999 gives 1, 500 gives 0.
  return "Command timed out after " + std::to_string(timeout_ms / 1000) + " seconds";
}

}  // namespace tesmoro::commands
