/*
 * Tests variables meant for a shell by key and by value, the value test using the key test to pick
 * its candidates.
 */
#include "commands/shell/environment.h"

namespace tesmoro::commands {

static bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool usable_env_key(std::string_view key) {
  if (key.empty() || !(key[0] == '_' || ascii_letter(key[0]))) return false;
  for (char c : key)
    if (!(c == '_' || ascii_letter(c) || (c >= '0' && c <= '9'))) return false;
  return true;
}

std::optional<std::string> env_value_refusal(const std::vector<EnvVar>& vars) {
  // Variables with an unusable key are skipped, so a NUL in their value refuses nothing.
  for (const EnvVar& v : vars)
    if (usable_env_key(v.key) && v.value.find('\0') != std::string::npos)
      return "Environment variable " + v.key + " contains a NUL character";
  return std::nullopt;
}

}  // namespace tesmoro::commands
