/*
 * Reads, links and replaces whole files in private folders, and makes writers take turns through a
 * lock file. A replacement clears leftovers of earlier writes, fills a new temporary beside the
 * target, flushes it and renames it into place, so the visible name goes from complete old content
 * to complete new content in one step. The clean-up cannot tell a leftover from a live writer's
 * temporary, which is why callers hold a FileLock around the write. Descriptors belong to objects
 * that close them when they go out of scope.
 */
#include "platform/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "runtime/blocking.h"

namespace tesmoro::platform {

constexpr mode_t kPrivateFolderMode = 0700;
constexpr mode_t kPrivateFileMode = 0600;
constexpr std::size_t kReadChunk = 65536;  // bytes per read call
constexpr std::size_t kTempSuffixLength = 6;  // the XXXXXX mkostemp fills in

// An owned file descriptor.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now, reporting the error a deferred write may surface only here.
  bool close() {
    // The member is cleared first so the destructor does not close the same number again; by then
    // it could belong to another open file.
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

static std::string os_error(int err) { return std::strerror(err); }

// Folder part of a path, without touching the disk: "a/b/c" gives "a/b", "/c" gives "/", and a
// bare "c" gives ".".
static std::string parent_of(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

static std::string name_of(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Creates each prefix that ends before a slash or at the end of the path: "/a/b" makes "/a", then
// "/a/b". Starting at 1 keeps a leading slash from giving an empty prefix. A prefix that already
// exists is accepted as it is.
std::expected<void, std::string> make_private_folder(const std::string& folder) {
  for (std::size_t i = 1; i <= folder.size(); ++i) {
    if (i < folder.size() && folder[i] != '/') continue;
    std::string prefix = folder.substr(0, i);
    if (::mkdir(prefix.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST) return std::unexpected(os_error(errno));
  }
  // EEXIST above does not say what exists, so this makes sure the last component is a folder and
  // not, say, a file.
  struct stat st{};
  if (::stat(folder.c_str(), &st) != 0) return std::unexpected(os_error(errno));
  if (!S_ISDIR(st.st_mode)) return std::unexpected(os_error(ENOTDIR));
  // Any mode other than 0700 is reset, special bits included, but only on the last folder and only
  // when this user owns it. Another owner's folder is accepted unchanged.
  if (st.st_uid == ::geteuid() && (st.st_mode & 07777) != kPrivateFolderMode &&
      ::chmod(folder.c_str(), kPrivateFolderMode) != 0)
    return std::unexpected(os_error(errno));
  return {};
}

std::string longer_than_text(std::size_t max_bytes) {
  return "longer than " + std::to_string(max_bytes) + " bytes";
}

std::expected<std::optional<std::string>, std::string> read_whole_file(const std::string& path,
                                                                       std::size_t max_bytes) {
  // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer; the type check below then
  // refuses it.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return std::unexpected(os_error(errno));
  }
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(os_error(errno));
  if (S_ISDIR(st.st_mode)) return std::unexpected(os_error(EISDIR));
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::string("not a regular file"));
  const std::string too_large = longer_than_text(max_bytes);
  // Refusing by the reported size first avoids reserving memory for a file that is already too
  // long.
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return std::unexpected(too_large);
  std::string content;
  content.reserve(static_cast<std::size_t>(st.st_size));
  char buf[kReadChunk];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error(errno));
    }
    if (n == 0) break;
    // The file may grow while it is read; the bound holds for what is read, not only for what stat said.
    if (content.size() + static_cast<std::size_t>(n) > max_bytes) return std::unexpected(too_large);
    content.append(buf, static_cast<std::size_t>(n));
  }
  return std::optional<std::string>(std::move(content));
}

bool is_longer_than(const std::string& path, std::size_t max_bytes) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > max_bytes;
}

// link() fails when its target exists, so the new name is made under a temporary name and renamed
// over the old one. That temporary name is fixed, so a leftover from an interrupted call is
// removed first.
std::expected<void, std::string> link_file_as(const std::string& path, const std::string& other) {
  const std::string temp = parent_of(other) + "/." + name_of(other) + ".link";
  if (::unlink(temp.c_str()) != 0 && errno != ENOENT) return std::unexpected(os_error(errno));
  if (::link(path.c_str(), temp.c_str()) != 0) return std::unexpected(os_error(errno));
  if (::rename(temp.c_str(), other.c_str()) != 0) {
    // Saved because the unlink may overwrite errno.
    int err = errno;
    ::unlink(temp.c_str());
    return std::unexpected(os_error(err));
  }
  return {};
}

// One write may take only part of the data, so the rest is offered again until nothing is left. On
// false, errno still holds the cause.
static bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Temporary files of earlier writes of the file named `name` that never reached their rename (the writer was
// killed): "." + name + ".tmp-" and mkostemp's six letters or digits. Best effort: one that cannot be removed
// now is tried again at the next write.
static void remove_stale_temporaries(const std::string& folder, const std::string& name) {
  // For a file named "hosts" the prefix is ".hosts.tmp-", 11 bytes, so only entries of exactly 17
  // bytes can match.
  const std::string prefix = "." + name + ".tmp-";
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
  if (!dir) return;
  std::vector<std::string> stale;
  while (const dirent* e = ::readdir(dir.get())) {
    const std::string_view entry = e->d_name;
    if (entry.size() != prefix.size() + kTempSuffixLength || !entry.starts_with(prefix)) continue;
    const std::string_view suffix = entry.substr(prefix.size());
    if (std::all_of(suffix.begin(), suffix.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
      stale.emplace_back(entry);
  }
  // Removal waits until the listing is finished, so the folder is not changed while it is being
  // read.
  for (const std::string& entry : stale) ::unlinkat(::dirfd(dir.get()), entry.c_str(), 0);
}

std::expected<void, std::string> write_file_atomically(const std::string& path, std::string_view content) {
  const std::string folder = parent_of(path);
  remove_stale_temporaries(folder, name_of(path));
  // The temporary sits in the target's folder because rename cannot cross file systems.
  std::string temp = folder + "/." + name_of(path) + ".tmp-XXXXXX";
  Fd fd(::mkostemp(temp.data(), O_CLOEXEC));  // mode 0600
  if (fd.get() < 0) return std::unexpected(os_error(errno));
  // The error number arrives by value, so it is read from errno before the unlink can change it.
  auto fail = [&](int err) {
    ::unlink(temp.c_str());
    return std::unexpected(os_error(err));
  };
  if (::fchmod(fd.get(), kPrivateFileMode) != 0) return fail(errno);
  if (!write_all(fd.get(), content)) return fail(errno);
  // The data must be on disk before the rename; otherwise a crash could leave the new name on
  // incomplete content.
  if (::fsync(fd.get()) != 0) return fail(errno);
  if (!fd.close()) return fail(errno);
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail(errno);
  // The rename itself reaches the disk only with the folder's entry; a failure here leaves the new file in
  // place, which is what the caller asked for.
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return {};
}

std::expected<FileLock, std::string> FileLock::acquire(const std::string& lock_path) {
  int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, kPrivateFileMode);
  if (fd < 0) return std::unexpected(os_error(errno));
  // Owning the descriptor before the wait means a failed flock closes it on return.
  FileLock lock(fd);
  runtime::BlockingScope blocking;
  // A signal can interrupt the wait, which then starts again; any other error ends it.
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return std::unexpected(os_error(errno));
  }
  return lock;
}

// A moved-from lock holds -1 and releases nothing.
FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the last descriptor releases the lock
}

}  // namespace tesmoro::platform
