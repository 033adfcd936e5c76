#include "commands/sftp/sftp_transfers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <unordered_map>

#include "commands/sftp/local_fd.h"
#include "commands/sftp/local_files.h"
#include "commands/sftp/nul_in_path.h"
#include "commands/sftp/protocol/sftp_file_io.h"
#include "commands/sftp/protocol/sftp_replace.h"
#include "commands/sftp/protocol/sftp_write_batch.h"
#include "commands/sftp/sftp_file_ops.h"
#include "commands/sftp/sftp_outcome.h"
#include "commands/sftp/sftp_progress.h"
#include "commands/sftp/sftp_session.h"
#include "platform/download_folder.h"
#include "platform/local_path_check.h"
#include "platform/os_error.h"
#include "platform/path_under.h"
#include "platform/paths.h"

namespace tesmoro::commands {

namespace fs = std::filesystem;
using bridge::Json;
using namespace sftp_wire;
using Outcome = std::expected<void, std::string>;

namespace {
// Intermediate download events are at least this far apart.
constexpr auto kProgressInterval = std::chrono::milliseconds(100);
// A folder upload keeps this many files in flight: enough to cover a round trip with small files, few enough
// that their contents (each read whole, up to kWholeFileBytes) stay a few MiB.
constexpr std::size_t kFilesInFlight = 16;
// Files up to this size are read whole and go through the batch; larger ones stream on their own.
constexpr std::size_t kWholeFileBytes = 256 * 1024;
}  // namespace

static std::unexpected<std::string> os_failure(int err = errno) {
  return std::unexpected(platform::os_error_text(err));
}

// The part after the last "/" (all of it without one; empty after a trailing "/").
static std::string download_name(const std::string& remote_path) {
  const auto slash = remote_path.rfind('/');
  return slash == std::string::npos ? remote_path : remote_path.substr(slash + 1);
}

// The last normal component of the path, trailing separators and "." not counting; the whole path when there
// is none (a bare root, a path ending in "..").
static std::string upload_name(const std::string& local_path) {
  std::string last;
  std::size_t pos = 0;
  while (pos <= local_path.size()) {
    std::size_t next = local_path.find('/', pos);
    if (next == std::string::npos) next = local_path.size();
    const std::string piece = local_path.substr(pos, next - pos);
    if (!piece.empty() && piece != ".") last = piece;
    pos = next + 1;
  }
  if (last.empty() || last == "..") return bridge::utf8_lossy(local_path);
  return bridge::utf8_lossy(last);
}

std::uint64_t local_path_size(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return 0;
  if (!S_ISDIR(st.st_mode)) return static_cast<std::uint64_t>(st.st_size);
  std::uint64_t total = 0;
  (void)local_files::for_each_entry(path, [&](const dirent& e) -> Outcome {
    total += local_path_size(path + "/" + e.d_name);
    return {};
  });
  return total;
}

// ---- download ----

namespace {

// A download is written under a hidden name beside its target and renamed into place only once every byte is
// on disk, so a download that ends early (the session closed, the server went away) never leaves a short
// file under the name of a finished one. The hidden file goes when the download fails.
class PartFile {
 public:
  static std::expected<PartFile, std::string> create(const std::string& target) {
    const auto slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
      char suffix[17];
      std::snprintf(suffix, sizeof suffix, "%08x%08x", random(), random());
      std::string path = folder + ".tesmoro-download-" + suffix;
      LocalFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
      if (fd) return PartFile(std::move(path), std::move(fd));
      if (errno != EEXIST) return os_failure();
    }
    return os_failure(EEXIST);
  }
  PartFile(PartFile&& o) noexcept : path_(std::move(o.path_)), fd_(std::move(o.fd_)), kept_(o.kept_) { o.kept_ = true; }
  PartFile(const PartFile&) = delete;
  ~PartFile() {
    if (!kept_) ::unlink(path_.c_str());
  }
  LocalFd& fd() { return fd_; }
  // Closes the file and gives it the target's name.
  Outcome commit(const std::string& target) {
    if (auto closed = fd_.close(); !closed) return closed;
    if (::rename(path_.c_str(), target.c_str()) != 0) return os_failure();
    kept_ = true;
    return {};
  }

 private:
  PartFile(std::string path, LocalFd fd) : path_(std::move(path)), fd_(std::move(fd)) {}
  std::string path_;
  LocalFd fd_;
  bool kept_ = false;
};

}  // namespace

static Outcome download_remote(SftpClient& client, const DownloadArgs& args, const ProgressReporter& progress) {
  // The size and the handle are asked for together: a small file then costs two round trips, not three.
  auto stat_id = client.send_stat(args.remotePath);
  auto file = client.open(args.remotePath, kOpenRead);
  if (!file) {
    if (stat_id) client.abandon(*stat_id);
    return std::unexpected(file.error().text);
  }
  std::optional<sftp_wire::Attrs> attrs;  // without a size the file is read to its end
  if (stat_id)
    if (auto answer = client.stat_answer(*stat_id)) attrs = *answer;
  const std::uint64_t total = attrs && attrs->size ? *attrs->size : 1;
  auto part = PartFile::create(args.localPath);
  if (!part) return std::unexpected(part.error());
  LocalFd& local = part->fd();
  progress.emit(0, total);
  // Timed from when a report has gone out, so reports reach the page at least an interval apart.
  auto last_report = std::chrono::steady_clock::now();
  std::uint64_t received = 0;
  std::optional<std::string> local_failure;
  auto read = read_to_end(*file, [&](std::string_view chunk) {
    if (auto w = local.write_all(chunk); !w) {
      local_failure = w.error();
      return ChunkVerdict::stop;
    }
    received += chunk.size();
    if (std::chrono::steady_clock::now() - last_report >= kProgressInterval) {
      progress.emit(received, std::max(total, received));
      last_report = std::chrono::steady_clock::now();
    }
    return ChunkVerdict::more;
  }, attrs ? attrs->size : std::nullopt);
  if (local_failure) return std::unexpected(*local_failure);
  if (!read) return std::unexpected(read.error().text);
  if (auto placed = part->commit(args.localPath); !placed) return placed;
  progress.emit(received, std::max<std::uint64_t>(received, 1), true);
  return {};
}

// The folder a download lands in is created when missing, if it lies in the home folder or the download
// folder: the page names the download folder without making it first. Elsewhere a missing folder stays missing
// and the download fails on it.
static Outcome make_missing_parent(const std::string& local_path) {
  const fs::path parent = fs::path(local_path).parent_path();
  std::error_code ec;
  if (parent.empty() || fs::exists(parent, ec) || ec) return {};
  const fs::path resolved = fs::weakly_canonical(parent, ec);
  if (ec) return {};
  const auto lies_in = [&](const std::optional<std::string>& folder) {
    if (!folder) return false;
    std::error_code folder_ec;
    const fs::path base = fs::weakly_canonical(*folder, folder_ec);
    return !folder_ec && platform::path_lies_under(resolved, base);
  };
  if (!lies_in(platform::home_folder()) && !lies_in(platform::download_folder())) return {};
  fs::create_directories(resolved, ec);
  if (ec) return os_failure(ec.value());
  return {};
}

Json sftp_download(App& app, SftpState& state, const DownloadArgs& args) {
  if (auto allowed = platform::check_local_path(args.localPath); !allowed) return outcome_json(allowed);
  const ProgressReporter progress(app, args.sessionId, args.transferId, download_name(args.remotePath));
  if (auto parent = make_missing_parent(args.localPath); !parent) {
    progress.failed();
    return outcome_json(parent);
  }
  auto session = get_sftp_session(state, args.sessionId);
  if (!session) return outcome_json(std::unexpected(session.error()));
  if (!*session) {
    if (auto copied = local_files::copy_file(args.remotePath, args.localPath); !copied) return outcome_json(copied);
    const std::uint64_t size = local_files::metadata_size(args.localPath).value_or(1);
    progress.emit(size, size, true);
    return outcome_json({});
  }
  auto done = download_remote(**session, args, progress);
  if (!done) progress.failed();
  return outcome_json(done);
}

// ---- upload ----

namespace {

// One upload's walk over a local file or folder tree. Small files go out through a batch that keeps several
// in flight; a large one streams alone once the batch is empty. Files and folders are visited in enumeration
// order and a folder's MKDIR is answered before anything inside it is opened.
class Uploader {
 public:
  Uploader(SftpClient& client, const ProgressReporter& progress, std::uint64_t total,
           std::optional<fs::path> tree_root)
      : client_(client), progress_(progress), total_(total), tree_root_(std::move(tree_root)),
        batch_(client, kFilesInFlight, [this](std::uint64_t bytes) { stored(bytes); }) {}

  // The first failure in enumeration order: a failing file ends the walk, and the files already in flight
  // before it are finished first.
  Outcome run(const std::string& local, const std::string& remote) {
    auto walked = upload(local, remote, nullptr);
    if (auto drained = batch_.drain(); !drained) return drained;
    return walked;
  }

 private:
  // What a remote folder holds, read once for all the files uploaded into it: each name's attributes as the
  // listing gives them (links not followed). Unknown when the folder cannot be listed.
  struct FolderView {
    bool known = false;
    std::unordered_map<std::string, Attrs> entries;
  };

  FolderView view_of(const std::string& folder) {
    FolderView view;
    auto listed = client_.read_dir(folder);
    if (!listed) return view;
    view.known = true;
    for (auto& e : *listed) view.entries.emplace(std::move(e.name), e.attrs);
    return view;
  }

  // The target's plan from the folder's view (or its own LSTAT when the view is unknown). Temporaries that
  // earlier uploads of this name left behind (a cut connection) are removed on the way.
  UploadTarget target_for(const std::string& remote, const FolderView& view) {
    const auto slash = remote.rfind('/');
    const std::string name = slash == std::string::npos ? remote : remote.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return UploadTarget{remote, {}, std::nullopt, false};
    std::optional<Attrs> existing;
    if (view.known) {
      const std::string folder = slash == std::string::npos ? std::string() : remote.substr(0, slash + 1);
      for (const auto& [entry, attrs] : view.entries) {
        if (is_upload_temp_of(entry, name)) {
          Writer w;
          w.str(folder + entry);
          if (auto id = client_.send(kRemove, w.out)) client_.abandon(*id);
        }
      }
      if (auto it = view.entries.find(name); it != view.entries.end()) existing = it->second;
    } else if (auto attrs = client_.lstat(remote)) {
      existing = *attrs;
    }
    return plan_upload(remote, existing);
  }

  static std::string folder_of(const std::string& remote) {
    const auto slash = remote.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : remote.substr(0, slash);
  }

  // `view`: the listing of the remote folder `remote` goes into, when the walk already has it.
  Outcome upload(const std::string& local, const std::string& remote, const FolderView* view) {
    struct stat st;
    if (::lstat(local.c_str(), &st) != 0) return os_failure();
    if (S_ISDIR(st.st_mode)) return upload_folder(local, remote);
    if (S_ISLNK(st.st_mode) && !inside_tree(local)) return {};
    if (view) return upload_file(local, target_for(remote, *view));
    return upload_file(local, target_for(remote, view_of(folder_of(remote))));
  }

  // A link inside a chosen folder is followed only when it stays inside that folder, so a folder upload never
  // sends files from elsewhere on the machine.
  bool inside_tree(const std::string& link) const {
    if (!tree_root_) return true;
    std::error_code ec;
    const fs::path target = fs::canonical(link, ec);
    if (ec) return true;  // a dangling link fails at the open below, as any unreadable file
    return platform::path_lies_under(target, *tree_root_);
  }

  Outcome upload_folder(const std::string& local, const std::string& remote) {
    (void)client_.mkdir(remote);  // an existing remote folder is reused
    const FolderView view = view_of(remote);
    return local_files::for_each_entry(local, [&](const dirent& e) {
      const std::string name = e.d_name;
      return upload(local + "/" + name, child_path(remote, bridge::utf8_lossy(name)), &view);
    });
  }

  Outcome upload_file(const std::string& local, UploadTarget target) {
    LocalFd source(::open(local.c_str(), O_RDONLY | O_CLOEXEC));
    if (!source) return os_failure();
    struct stat st;
    if (::fstat(source.get(), &st) != 0) return os_failure();
    if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) <= kWholeFileBytes) {
      auto content = read_whole(source, static_cast<std::size_t>(st.st_size));
      if (!content) return std::unexpected(content.error());
      if (*content) return batch_.add(std::move(target), std::move(**content));
      if (::lseek(source.get(), 0, SEEK_SET) != 0) return os_failure();  // it grew: stream it after all
    }
    if (auto drained = batch_.drain(); !drained) return drained;
    return stream_file(source, std::move(target));
  }

  // The whole file when it holds at most kWholeFileBytes; nullopt when it holds more. `size_hint` (its size a
  // moment ago) keeps a small file's buffer small.
  static std::expected<std::optional<std::string>, std::string> read_whole(const LocalFd& source,
                                                                           std::size_t size_hint) {
    std::string content(size_hint + 1, '\0');
    std::size_t have = 0;
    for (;;) {
      if (have == content.size()) {
        if (have > kWholeFileBytes) break;
        content.resize(kWholeFileBytes + 1);  // it grew since
      }
      auto n = source.read_some(content.data() + have, content.size() - have);
      if (!n) return std::unexpected(n.error());
      if (*n == 0) break;
      have += *n;
    }
    if (have > kWholeFileBytes) return std::nullopt;
    content.resize(have);
    return content;
  }

  // The temporary (or, where the folder refuses one, the target itself) opened for writing.
  std::expected<RemoteFile, SftpError> open_for_upload(UploadTarget& target) {
    if (target.temp.empty()) return client_.open(target.remote, kOpenWrite | kOpenCreate | kOpenTruncate);
    auto file = client_.open(target.temp, kOpenWrite | kOpenCreate | kOpenExclusive);
    if (file || !file.error().is(SftpStatus::permission_denied)) return file;
    // A folder we may not create in can still hold a file we may write: that one is written in place.
    target.temp.clear();
    return client_.open(target.remote, kOpenWrite | kOpenCreate | kOpenTruncate);
  }

  Outcome stream_file(const LocalFd& source, UploadTarget target) {
    auto file = open_for_upload(target);
    if (!file) return std::unexpected(file.error().text);
    // A failed upload's temporary goes, while the session still takes requests.
    auto discard = [&](std::string text) -> Outcome {
      if (!target.temp.empty()) (void)client_.remove(target.temp);
      return std::unexpected(std::move(text));
    };
    std::uint64_t sent = 0;
    auto written = write_from(*file, [&](char* buffer, std::size_t max) {
      auto n = source.read_some(buffer, max);
      if (n) sent += *n;
      return n;
    });
    if (!written) {
      { RemoteFile dropped = std::move(*file); }  // CLOSE before the removal
      return discard(written.error());
    }
    // The server reports a failure to store the data at CLOSE at the latest.
    if (auto closed = file->close(); !closed) return discard(closed.error().text);
    if (!target.temp.empty())
      if (auto placed = place(client_, target); !placed) return discard(placed.error().text);
    stored(sent);
    return {};
  }

  void stored(std::uint64_t bytes) {
    counter_ += bytes;
    progress_.emit(std::min(total_, counter_), total_);
  }

  SftpClient& client_;
  const ProgressReporter& progress_;
  std::uint64_t total_;
  std::uint64_t counter_ = 0;
  std::optional<fs::path> tree_root_;
  WriteBatch batch_;  // last: it finishes its files, which report through the members above
};

}  // namespace

Json sftp_upload(App& app, SftpState& state, const UploadArgs& args) {
  if (auto allowed = platform::check_local_path(args.localPath); !allowed) return outcome_json(allowed);
  // Checked before the local tree is read, not only at the first request that names it.
  if (has_nul(args.remotePath)) return outcome_json(std::unexpected(std::string(kPathWithNul)));
  const ProgressReporter progress(app, args.sessionId, args.transferId, upload_name(args.localPath));
  const std::uint64_t total = std::max<std::uint64_t>(local_path_size(args.localPath), 1);
  auto session = get_sftp_session(state, args.sessionId);
  if (!session) return outcome_json(std::unexpected(session.error()));
  if (!*session) {
    if (auto copied = local_files::copy_file(args.localPath, args.remotePath); !copied) return outcome_json(copied);
    progress.emit(total, total, true);
    return outcome_json({});
  }
  progress.emit(0, total);
  std::optional<fs::path> tree_root;
  struct stat st;
  if (::lstat(args.localPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    std::error_code ec;
    tree_root = fs::canonical(args.localPath, ec);
    if (ec) tree_root.reset();
  }
  Uploader uploader(**session, progress, total, tree_root);
  auto done = uploader.run(args.localPath, args.remotePath);
  if (done) progress.emit(total, total, true);
  else progress.failed();
  return outcome_json(done);
}

}  // namespace tesmoro::commands
