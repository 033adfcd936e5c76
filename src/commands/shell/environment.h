#pragma once
// The environment variables a page passes to a new shell, remote or local.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/argument_reader.h"

namespace tesmoro::commands {

struct EnvVar {
  std::string key;
  std::string value;
};

// A key the shells accept: not empty, "_" or an ASCII letter first, then "_", letters and digits.
bool usable_env_key(std::string_view key);
// A usable variable whose value holds a NUL cannot be passed on whole: the text that refuses the shell.
std::optional<std::string> env_value_refusal(const std::vector<EnvVar>& vars);

}  // namespace tesmoro::commands

namespace tesmoro::bridge {
template <>
struct RecordDef<commands::EnvVar> {
  static constexpr std::string_view name = "EnvVar";
  static constexpr auto fields =
      std::make_tuple(field("key", &commands::EnvVar::key), field("value", &commands::EnvVar::value));
};
}  // namespace tesmoro::bridge
