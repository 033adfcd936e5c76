#include "platform/local_path_check.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/path_under.h"
#include "platform/paths.h"

namespace tesmoro::platform {

namespace fs = std::filesystem;

std::string temp_folder() {
  const char* t = std::getenv("TMPDIR");
  if (t && t[0] == '/') return t;
  return "/tmp";
}

// The real path of an existing path. The kernel resolves every link on the way in one open, and the open file's
// name under /proc says where it led: realpath instead reads each component as a link itself, one failing
// readlink per plain component. Without /proc, realpath.
static std::optional<fs::path> real_path(const fs::path& p) {
  const int fd = ::open(p.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char name[PATH_MAX];
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(proc.c_str(), name, sizeof name);
  ::close(fd);
  if (n > 0 && static_cast<std::size_t>(n) < sizeof name && name[0] == '/')
    return fs::path(std::string(name, static_cast<std::size_t>(n)));
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(p.c_str(), nullptr), &std::free);
  if (!resolved) return std::nullopt;
  return fs::path(resolved.get());
}

// The path as the system will reach it, or nullopt when a part exists but cannot be resolved. Its deepest
// existing part is found from the end: the whole path (a file read) or its folder (a file to be written) is
// usually the first or second try. A path resolves only if every shorter one does, so this is the part a walk
// from the root would stop after.
static std::optional<fs::path> resolve(const fs::path& absolute) {
  std::vector<fs::path> parts;  // after the root, without "." and empty ones
  for (auto it = std::next(absolute.begin()); it != absolute.end(); ++it)
    if (!it->empty() && *it != ".") parts.push_back(*it);
  std::size_t existing = parts.size();  // how many leading parts resolve
  std::optional<fs::path> resolved;
  for (;; --existing) {
    fs::path prefix = "/";
    for (std::size_t i = 0; i < existing; ++i) prefix /= parts[i];
    if ((resolved = real_path(prefix)) || existing == 0) break;
  }
  if (!resolved) return std::nullopt;
  if (existing == parts.size()) return resolved;
  // The first part that does not resolve: refused if it exists all the same (a dangling link, which a create
  // would follow anywhere). From there on nothing exists: the rest is joined as text, its ".." resolved lexically.
  struct stat st;
  if (::lstat((*resolved / parts[existing]).c_str(), &st) == 0) return std::nullopt;
  fs::path rest;
  for (std::size_t i = existing; i < parts.size(); ++i) rest /= parts[i];
  return (*resolved / rest).lexically_normal();
}

static bool allowed_under(const fs::path& p, const std::optional<std::string>& base) {
  if (!base || base->empty()) return false;
  const auto real = real_path(*base);
  return path_lies_under(p, real ? *real : fs::path(*base).lexically_normal());
}

std::expected<void, std::string> check_local_path(std::string_view path) {
  if (path.empty() || path.find('\0') != std::string_view::npos)
    return std::unexpected(std::string(kInvalidLocalPath));
  fs::path absolute(path);
  if (!absolute.is_absolute()) {
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    if (ec) return std::unexpected(std::string(kLocalPathOutside));
    absolute = cwd / absolute;
  }
  const auto resolved = resolve(absolute);
  if (resolved && (allowed_under(*resolved, home_folder()) || allowed_under(*resolved, temp_folder()))) return {};
  return std::unexpected(std::string(kLocalPathOutside));
}

}  // namespace tesmoro::platform
