/*
 * Finds the user's folders from the environment first, then from the password database, treating a
 * variable set to an empty string as unset.
 */
#include "platform/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace tesmoro::platform {

static std::optional<std::string> non_empty_env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

std::optional<std::string> home_folder() {
  if (auto home = non_empty_env("HOME")) return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it knows no limit; 16384 bytes are used then.
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  // getpwuid_r returns 0 with a null result when the user has no entry, so both are checked.
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found || !found->pw_dir ||
      !*found->pw_dir)
    return std::nullopt;
  return std::string(found->pw_dir);
}

std::optional<std::string> app_data_folder() {
  auto xdg = non_empty_env("XDG_DATA_HOME");
  if (xdg && xdg->front() == '/') return *xdg + "/" + kAppIdentifier;
  auto home = home_folder();
  if (!home) return std::nullopt;
  return *home + "/.local/share/" + kAppIdentifier;
}

}  // namespace tesmoro::platform
