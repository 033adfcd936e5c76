/*
 * Carries out file operations on the local disk with system calls and std::filesystem, and turns
 * their error codes into text. Each operation is independent and keeps no state between calls;
 * descriptors and folder handles are released by their owners on every return path. Links are
 * mostly judged as themselves, through lstat, when listing, moving and removing, while size,
 * reading and writing follow them.
 */
#include "commands/sftp/local_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>

#include "commands/sftp/local_fd.h"
#include "commands/sftp/nul_in_path.h"
#include "commands/sftp/sftp_list.h"
#include "platform/os_error.h"

namespace tesmoro::commands::local_files {

namespace fs = std::filesystem;
using bridge::Json;
using platform::os_error_text;

// The default argument is evaluated at each call, so os_failure() must directly follow the failed
// system call, before anything else can change errno.
static std::unexpected<std::string> os_failure(int err = errno) { return std::unexpected(os_error_text(err)); }

// Every operation here checks its paths with has_nul before its first system call.
static std::unexpected<std::string> nul_failure() { return std::unexpected(std::string(kPathWithNul)); }

// The type comes from lstat, and d_type is used only when that fails. Whatever is neither a link
// nor a folder, such as a pipe or device, is "-".
static std::string entry_type(const std::string& full_path, unsigned char d_type) {
  struct stat st;
  if (::lstat(full_path.c_str(), &st) != 0) return d_type == DT_DIR ? "d" : "-";
  if (S_ISLNK(st.st_mode)) return "l";
  return S_ISDIR(st.st_mode) ? "d" : "-";
}

std::expected<void, std::string> for_each_entry(
    const std::string& path, const std::function<std::expected<void, std::string>(const dirent& entry)>& visit) {
  if (has_nul(path)) return nul_failure();
  LocalDir dir(::opendir(path.c_str()));
  if (!dir) return os_failure();
  for (;;) {
    // readdir returns null both at the end and on failure, and only errno tells them apart. It is
    // cleared on every round because `visit` may have left a value in it.
    errno = 0;
    const dirent* e = ::readdir(dir.get());
    if (!e) break;
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    if (auto visited = visit(*e); !visited) return visited;
  }
  if (errno != 0) return os_failure();
  return {};
}

Json list_dir(const std::string& path) {
  if (has_nul(path)) return Json{{"error", kPathWithNul}};
  Json files = Json::array();
  // Avoids a doubled slash: "/" with "etc" gives "/etc", and "/home" with "a" gives "/home/a".
  const std::string prefix = path.empty() || path.back() == '/' ? path : path + "/";
  auto listed = for_each_entry(path, [&](const dirent& e) -> std::expected<void, std::string> {
    const std::string name = e.d_name;
    const std::string full = prefix + name;
    const std::string type = entry_type(full, e.d_type);
    std::uint64_t size = 0;
    struct stat st;
    // Only "-" entries get a real size; folders and links are listed with 0.
    if (type == "-" && ::lstat(full.c_str(), &st) == 0) size = static_cast<std::uint64_t>(st.st_size);
    files.push_back(listing_item(name, size, type));
    return {};
  });
  // A failure partway drops the entries gathered so far.
  if (!listed) return Json{{"error", listed.error()}};
  return Json{{"files", std::move(files)}};
}

std::optional<std::uint64_t> metadata_size(const std::string& path) {
  if (has_nul(path)) return std::nullopt;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

std::expected<std::string, std::string> read_file(const std::string& path, std::size_t limit) {
  if (has_nul(path)) return nul_failure();
  LocalFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return os_failure();
  std::string out;
  char buf[65536];
  // One byte past the limit is enough to show that a file is too long. With a limit of 10 and a
  // file of 25 bytes, the first read asks for at most 11; once 11 are held the loop ends, and the
  // caller sees a size above 10.
  while (out.size() <= limit) {
    auto n = fd.read_some(buf, std::min(sizeof buf, limit + 1 - out.size()));
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    out.append(buf, *n);
  }
  return out;
}

std::expected<void, std::string> write_file(const std::string& path, std::string_view bytes) {
  if (has_nul(path)) return nul_failure();
  LocalFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd) return os_failure();
  if (auto w = fd.write_all(bytes); !w) return w;
  // Closed explicitly because some write failures are reported only at close, and the destructor
  // would drop them.
  return fd.close();
}

std::expected<void, std::string> create_file(const std::string& path) {
  if (has_nul(path)) return nul_failure();
  LocalFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
  if (!fd) return os_failure();
  return fd.close();
}

std::expected<void, std::string> make_dirs(const std::string& path) {
  if (has_nul(path)) return nul_failure();
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) return os_failure(ec.value());
  // Success is reported only once the path is seen to be a folder. A link to a folder passes,
  // since stat follows it; a plain file in that place answers EEXIST.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return os_failure();
  if (!S_ISDIR(st.st_mode)) return os_failure(EEXIST);
  return {};
}

std::expected<void, std::string> move(const std::string& from, const std::string& to) {
  if (has_nul(from) || has_nul(to)) return nul_failure();
  struct stat st;
  // rename(2) would replace an empty folder; a folder at the destination is kept instead.
  if (::lstat(to.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && from != to) return os_failure(EEXIST);
  // rename does not work across file systems; that failure is returned, with no copy made instead.
  if (::rename(from.c_str(), to.c_str()) != 0) return os_failure();
  return {};
}

std::expected<void, std::string> remove(const std::string& path, bool is_dir) {
  if (has_nul(path)) return nul_failure();
  if (!is_dir) {
    // unlink refuses a folder on Linux, so a wrong is_dir cannot remove a tree.
    if (::unlink(path.c_str()) != 0) return os_failure();
    return {};
  }
  struct stat st;
  // lstat looks at the link itself, which lets the next check catch a link before the tree
  // removal.
  if (::lstat(path.c_str(), &st) != 0) return os_failure();
  if (S_ISLNK(st.st_mode)) {
    // A link to a folder goes itself; what it points to stays.
    if (::unlink(path.c_str()) != 0) return os_failure();
    return {};
  }
  // remove_all would also delete a plain file, so anything but a folder is turned away first.
  if (!S_ISDIR(st.st_mode)) return os_failure(ENOTDIR);
  std::error_code ec;
  // remove_all removes links inside the tree themselves and does not descend through them.
  fs::remove_all(path, ec);
  if (ec) return os_failure(ec.value());
  return {};
}

std::expected<void, std::string> copy_file(const std::string& from, const std::string& to) {
  if (has_nul(from) || has_nul(to)) return nul_failure();
  std::error_code ec;
  // Without overwrite_existing, a file already at `to` would be an error.
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  if (ec) return os_failure(ec.value());
  return {};
}

}  // namespace tesmoro::commands::local_files
