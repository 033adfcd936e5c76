#include "platform/local_path_check.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

#include "platform/path_under.h"
#include "platform/paths.h"

namespace tesmoro::platform {

namespace fs = std::filesystem;

std::string temp_folder() {
  const char* t = std::getenv("TMPDIR");
  if (t && t[0] == '/') return t;
  return "/tmp";
}

static std::optional<fs::path> real_path(const fs::path& p) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(p.c_str(), nullptr), &std::free);
  if (!resolved) return std::nullopt;
  return fs::path(resolved.get());
}

// The path as the system will reach it, or nullopt when a part exists but cannot be resolved.
static std::optional<fs::path> resolve(const fs::path& absolute) {
  fs::path resolved = "/";
  auto it = absolute.begin();
  ++it;  // the root
  for (; it != absolute.end(); ++it) {
    if (it->empty() || *it == ".") continue;
    const fs::path candidate = resolved / *it;
    if (auto real = real_path(candidate)) {
      resolved = *real;
      continue;
    }
    struct stat st;
    if (::lstat(candidate.c_str(), &st) == 0) return std::nullopt;
    // From here on nothing exists: the rest is joined as text, its ".." resolved lexically.
    fs::path rest;
    for (; it != absolute.end(); ++it) rest /= *it;
    return (resolved / rest).lexically_normal();
  }
  return resolved;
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
