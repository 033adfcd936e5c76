/*
 * Creates folders, reads whole files and replaces them through a temporary one, using plain POSIX
 * calls. Failed reads and writes return text taken from errno before close or unlink can change
 * it. The functions share no state, and replace_file_atomically creates no folder, so the target's
 * folder must exist beforehand.
 */
#include "commands/ssh/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tesmoro::commands {

static std::string errno_text(const std::string& what, const std::string& path) {
  return what + " \"" + path + "\": " + std::strerror(errno);
}

std::expected<void, std::string> ensure_private_folder(const std::string& path) {
  if (path.empty()) return std::unexpected(std::string("empty folder path"));
  // Starts at 1 so that a leading slash yields no empty part: "/a/b" tries "/a", then "/a/b".
  for (std::size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos != path.size() && path[pos] != '/') continue;
    std::string part = path.substr(0, pos);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(errno_text("create folder", part));
  }
  // EEXIST is also what mkdir gives for a regular file, so this check is what proves a folder;
  // stat follows links, so a link to a folder passes.
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return std::unexpected("create folder \"" + path + "\": not a folder");
  return {};
}

std::expected<std::optional<std::string>, std::string> read_whole_file(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return std::unexpected(errno_text("read", path));
  }
  std::string out;
  char buf[16384];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      auto text = errno_text("read", path);
      close(fd);
      return std::unexpected(text);
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  close(fd);
  return std::optional<std::string>(std::move(out));
}

static bool write_all(int fd, const std::string& content) {
  std::size_t done = 0;
  while (done < content.size()) {
    // write may take fewer bytes than asked; the next turn continues at done.
    ssize_t n = write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::expected<void, std::string> replace_file_atomically(const std::string& path, const std::string& content) {
  std::string temp = path + ".tmp-XXXXXX";
  int fd = mkostemp(temp.data(), O_CLOEXEC);  // mkostemp creates the file 0600
  if (fd < 0) return std::unexpected(errno_text("create", temp));
  // Flushed before the rename, so the final name is not given to content still waiting to reach
  // the disk.
  if (!write_all(fd, content) || fsync(fd) != 0) {
    auto text = errno_text("write", temp);
    close(fd);
    unlink(temp.c_str());
    return std::unexpected(text);
  }
  close(fd);
  if (rename(temp.c_str(), path.c_str()) != 0) {
    auto text = errno_text("replace", path);
    unlink(temp.c_str());
    return std::unexpected(text);
  }
  return {};
}

}  // namespace tesmoro::commands
