/*
 * Prepares a new folder tree in a staging folder under the application folder and puts it in place
 * by renames, so the target is not written file by file. The calls go in order: create, fill the
 * incoming folder, swap_in, then undo with the same target if a later step fails. The destructor
 * deletes the staging root and any replaced version in it, so undo must come before it.
 * copy_plugin_folder copies a source tree into an existing folder, with one budget shared by the
 * whole recursion.
 */
#include "commands/plugins/plugin_staging.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <utility>
#include <vector>

#include "commands/plugins/plugin_archive.h"
#include "commands/sftp/local_fd.h"
#include "platform/os_error.h"

namespace tesmoro::commands {

constexpr const char* kStagingName = ".plugins-staging";
constexpr mode_t kStagingMode = 0700;
constexpr mode_t kFolderMode = 0755;
constexpr mode_t kFileMode = 0644;
constexpr std::size_t kCopyChunk = 64 * 1024;  // bytes per read and write

// The default argument is evaluated at each call, so errno is read before the caller's locals are
// destroyed.
static std::unexpected<std::string> os_failure(int err = errno) {
  return std::unexpected(platform::os_error_text(err));
}

static void remove_tree(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);  // links inside are removed, never followed
}

StagingFolder::StagingFolder(std::string root) : root_(std::move(root)), incoming_(root_ + "/new") {}

// Emptying the other root_ keeps the moved-from object's destructor from deleting the folder that
// now belongs to this one.
StagingFolder::StagingFolder(StagingFolder&& other) noexcept
    : root_(std::exchange(other.root_, std::string())), incoming_(std::move(other.incoming_)), swap_(other.swap_) {}

StagingFolder::~StagingFolder() {
  if (!root_.empty()) remove_tree(root_);
}

std::expected<StagingFolder, std::string> StagingFolder::create(const std::string& app_folder) {
  const std::string root = app_folder + "/" + kStagingName;
  remove_tree(root);  // left by an interrupted install; nobody else uses it while the lock is held
  // Removal errors are ignored above, so a root that could not be removed shows up here as EEXIST.
  if (::mkdir(root.c_str(), kStagingMode) != 0) return os_failure();
  // Owning the root from here on means a failed second mkdir removes it again on return.
  StagingFolder staging(root);
  if (::mkdir(staging.incoming_.c_str(), kFolderMode) != 0) return os_failure();
  return staging;
}

static bool exchange_names(const std::string& a, const std::string& b) {
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

std::expected<void, std::string> StagingFolder::swap_in(const std::string& target) {
  struct stat st{};
  // lstat does not follow links, so a dangling link at the target counts as present and is swapped
  // like a folder.
  if (::lstat(target.c_str(), &st) != 0) {
    if (errno != ENOENT) return os_failure();
    if (::rename(incoming_.c_str(), target.c_str()) != 0) return os_failure();
    swap_ = Swap::moved_in;
    return {};
  }
  // One atomic step where the file system has it: a listing sees the old version or the new, never neither.
  if (exchange_names(incoming_, target)) {
    // incoming_ now names the old version, which the destructor deletes unless undo exchanges the
    // two back.
    swap_ = Swap::exchanged;
    return {};
  }
  // These two codes mean the exchange itself is not supported; any other error is final. The
  // fallback takes two renames, and between them the target does not exist.
  if (errno != EINVAL && errno != ENOSYS) return os_failure();
  const std::string aside = root_ + "/old";
  if (::rename(target.c_str(), aside.c_str()) != 0) return os_failure();
  if (::rename(incoming_.c_str(), target.c_str()) != 0) {
    // The rename that puts the old version back may overwrite errno, so the cause is saved first.
    const int err = errno;
    ::rename(aside.c_str(), target.c_str());
    return os_failure(err);
  }
  swap_ = Swap::moved_aside;
  return {};
}

void StagingFolder::undo(const std::string& target) {
  switch (swap_) {
    case Swap::none:
      return;
    case Swap::exchanged:
      exchange_names(incoming_, target);
      break;
    case Swap::moved_aside:
      ::rename(target.c_str(), incoming_.c_str());
      ::rename((root_ + "/old").c_str(), target.c_str());
      break;
    case Swap::moved_in:
      ::rename(target.c_str(), incoming_.c_str());
      break;
  }
  // A second undo then does nothing instead of swapping the new version in again.
  swap_ = Swap::none;
}

// ---- folder copy ----

namespace {

struct CopyBudget {
  std::size_t entries = 0;
  std::uint64_t bytes = 0;
  std::vector<char> buffer = std::vector<char>(kCopyChunk);
  // Folders are identified by device and inode, since a link gives the same folder another path.
  std::set<std::pair<dev_t, ino_t>> open_folders;  // the folders on the way down, to see a loop of links
};

}  // namespace

static std::expected<void, std::string> copy_file(int source_dir, int target_dir, const char* name,
                                                  const std::string& shown, CopyBudget& budget) {
  // Non-blocking, so a pipe cannot hold the window; only a regular file is read.
  LocalFd in(::openat(source_dir, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!in) return os_failure();
  struct stat st{};
  if (::fstat(in.get(), &st) != 0) return os_failure();
  if (!S_ISREG(st.st_mode)) return std::unexpected(shown + " is not a regular file");
  // O_EXCL makes a name already in the target an error (EEXIST) instead of overwriting it. Source
  // permissions, such as the executable bit, are not carried over.
  LocalFd out(::openat(target_dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode));
  if (!out) return os_failure();
  for (;;) {
    auto n = in.read_some(budget.buffer.data(), budget.buffer.size());
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    // Counted before writing, from bytes actually read, so a file that grows during the copy
    // cannot pass the limit.
    budget.bytes += *n;
    if (budget.bytes > kMaxUnpackedBytes)
      return std::unexpected("folder holds more than " + std::to_string(kMaxUnpackedBytes) + " bytes");
    if (auto ok = out.write_all(std::string_view(budget.buffer.data(), *n)); !ok) return std::unexpected(ok.error());
  }
  if (auto closed = out.close(); !closed) return std::unexpected(closed.error());
  return {};
}

static std::expected<void, std::string> copy_folder(int source_dir, int target_dir, const std::string& shown,
                                                    CopyBudget& budget) {
  // fdopendir takes over the descriptor it is given, so it gets a duplicate and source_dir stays
  // usable for the calls below.
  LocalDir listing(::fdopendir(::dup(source_dir)));
  if (!listing) return os_failure();
  for (;;) {
    // readdir returns null both at the end and on failure; only errno, cleared beforehand, tells
    // them apart.
    errno = 0;
    dirent* entry = ::readdir(listing.get());
    if (!entry) {
      if (errno != 0) return os_failure();
      return {};
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (++budget.entries > kMaxPackageEntries)
      return std::unexpected("folder holds more than " + std::to_string(kMaxPackageEntries) + " entries");
    const std::string child_shown = shown.empty() ? std::string(name) : shown + "/" + std::string(name);
    struct stat st{};
    // A dangling link therefore fails the whole copy with ENOENT.
    if (::fstatat(source_dir, entry->d_name, &st, 0) != 0) return os_failure();  // links followed
    if (!S_ISDIR(st.st_mode)) {
      if (auto copied = copy_file(source_dir, target_dir, entry->d_name, child_shown, budget); !copied)
        return copied;
      continue;
    }
    const auto id = std::make_pair(st.st_dev, st.st_ino);
    // Only folders still being descended are held. With a/b/up linking to a, the set holds the
    // source, a and b when up is reached, so up matches a and gives ELOOP. Two sibling links to
    // one folder are both copied, because its id is erased after each.
    if (budget.open_folders.contains(id)) return os_failure(ELOOP);
    LocalFd sub_source(::openat(source_dir, entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!sub_source) return os_failure();
    if (::mkdirat(target_dir, entry->d_name, kFolderMode) != 0) return os_failure();
    LocalFd sub_target(::openat(target_dir, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!sub_target) return os_failure();
    budget.open_folders.insert(id);
    auto copied = copy_folder(sub_source.get(), sub_target.get(), child_shown, budget);
    budget.open_folders.erase(id);
    if (!copied) return copied;
  }
}

// The source may itself be a link, the target may not. A failure leaves what was already copied in
// the target.
std::expected<void, std::string> copy_plugin_folder(const std::string& source, const std::string& target) {
  LocalFd from(::open(source.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!from) return os_failure();
  LocalFd to(::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!to) return os_failure();
  CopyBudget budget;
  struct stat st{};
  if (::fstat(from.get(), &st) != 0) return os_failure();
  // The source's own id goes in first, so a link back to the top is caught on its first visit.
  budget.open_folders.insert({st.st_dev, st.st_ino});
  return copy_folder(from.get(), to.get(), "", budget);
}

}  // namespace tesmoro::commands
