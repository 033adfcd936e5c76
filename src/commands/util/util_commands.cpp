/*
 * Gives the program's name and version, the home folder and the user name, the last two with fixed
 * fallbacks.
 */
#include "commands/util/util_commands.h"

#include <cstdlib>

#include "app/version.h"
#include "bridge/json.h"
#include "platform/paths.h"

namespace tesmoro::commands {

std::string ping() { return std::string(kBackendPackageName) + " v" + kVersion; }

std::string util_app_version() { return kVersion; }

std::string util_home_dir() {
  auto home = platform::home_folder();
  if (!home) return "/";
  return bridge::utf8_lossy(*home);
}

static bool valid_utf8(std::string_view s) { return bridge::utf8_lossy(s) == s; }

std::string util_local_username() {
  for (const char* name : {"USER", "USERNAME"}) {
    const char* v = std::getenv(name);
    // An empty USER is still returned; only an unset or invalid one moves on to USERNAME.
    if (v && valid_utf8(v)) return v;
  }
  return "user";
}

}  // namespace tesmoro::commands
