#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "bridge/json.h"
#include "commands/util/util_commands.h"
#include "platform/paths.h"

namespace tesmoro::commands {

namespace {

// Read through a buffer of this size (bytes); only the first line of a file is read.
constexpr std::size_t kReadBuffer = 8192;
constexpr std::string_view kPemMarker = "-----BEGIN";

bool is_excluded_name(std::string_view name) {
  if (name.empty() || name.front() == '.') return true;
  if (name.size() >= 4 && name.substr(name.size() - 4) == ".pub") return true;
  return name == "config" || name == "known_hosts" || name == "known_hosts.old" || name == "authorized_keys";
}

// The bytes up to and including the first line feed, or to the end of the file; nullopt on a read error.
std::optional<std::string> read_first_line(int fd) {
  std::string line;
  char buf[kReadBuffer];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) return line;
    const char* nl = static_cast<const char*>(std::memchr(buf, '\n', static_cast<std::size_t>(n)));
    if (nl) {
      line.append(buf, static_cast<std::size_t>(nl - buf + 1));
      return line;
    }
    line.append(buf, static_cast<std::size_t>(n));
  }
}

bool looks_like_pem_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  auto line = read_first_line(fd);
  ::close(fd);
  if (!line || bridge::utf8_lossy(*line) != *line) return false;
  return line->size() >= 10 && line->compare(0, kPemMarker.size(), kPemMarker) == 0;
}

}  // namespace

std::vector<std::string> util_ssh_keys() {
  std::vector<std::string> keys;
  auto home = platform::home_folder();
  if (!home) return keys;
  const std::string folder = *home + "/.ssh";
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return keys;
  for (;;) {
    errno = 0;
    dirent* entry = ::readdir(dir);
    if (!entry) break;  // the end, or an unreadable listing: what was read stands
    std::string_view raw = entry->d_name;
    if (raw == "." || raw == "..") continue;
    std::string path = folder + "/" + std::string(raw);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (is_excluded_name(bridge::utf8_lossy(raw))) continue;
    if (!looks_like_pem_file(path)) continue;
    keys.push_back(bridge::utf8_lossy(path));
  }
  ::closedir(dir);
  std::stable_sort(keys.begin(), keys.end());
  return keys;
}

}  // namespace tesmoro::commands
