#include "commands/sftp/sftp_file_ops.h"

#include "commands/sftp/local_files.h"
#include "commands/sftp/nul_in_path.h"
#include "commands/sftp/sftp_outcome.h"
#include "commands/sftp/sftp_session.h"

namespace tesmoro::commands {

using bridge::Json;
using namespace sftp_wire;

namespace {
// Deeper than any real tree; a server that keeps listing folders inside folders is stopped here instead of
// running the recursion out of stack.
constexpr int kMaxTreeDepth = 512;
}  // namespace

using Outcome = std::expected<void, std::string>;

static Outcome remote_failure(const SftpError& e) { return std::unexpected(e.text); }

std::string child_path(std::string_view dir, std::string_view name) {
  while (!dir.empty() && dir.back() == '/') dir.remove_suffix(1);
  return std::string(dir) + "/" + std::string(name);
}

// A whole-tree delete of "" or "/" would take the host's file system with it.
static bool is_root_or_empty(std::string_view path) { return path.find_first_not_of('/') == std::string_view::npos; }

static Outcome remove_tree(SftpClient& client, const std::string& dir, int depth) {
  if (depth > kMaxTreeDepth) return std::unexpected("Directory tree is too deep to remove: " + dir);
  auto entries = client.read_dir(dir);
  if (!entries) return remote_failure(entries.error());
  for (const auto& e : *entries) {
    if (e.name == "." || e.name == "..") continue;
    // A name with a separator would make the removal act outside this folder.
    if (e.name.empty() || e.name.find('/') != std::string::npos || e.name.find('\0') != std::string::npos)
      return std::unexpected("Server sent a suspect name \"" + bridge::utf8_lossy(e.name) + "\" in " + dir);
    const std::string path = child_path(dir, e.name);
    const bool is_dir = e.attrs.permissions && (*e.attrs.permissions & kTypeMask) == kTypeDirectory;
    if (is_dir) {
      if (auto removed = remove_tree(client, path, depth + 1); !removed) return removed;
    } else if (auto removed = client.remove(path); !removed) {
      return remote_failure(removed.error());
    }
  }
  if (auto removed = client.rmdir(dir); !removed) return remote_failure(removed.error());
  return {};
}

Outcome remove_remote_tree(SftpClient& client, const std::string& dir) { return remove_tree(client, dir, 0); }

static Outcome mkdir_remote(SftpClient& client, const std::string& path) {
  // Checked before the parents are made, not only at the request that names it.
  if (has_nul(path)) return std::unexpected(std::string(kPathWithNul));
  std::string prefix;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    if (next > pos) {
      prefix += "/" + path.substr(pos, next - pos);
      (void)client.mkdir(prefix);  // an existing folder is the usual failure
    }
    pos = next + 1;
  }
  auto attrs = client.stat(path);
  // One bit, not the whole type field (kTypeMask): types that share the bit (a socket, a block device) count as
  // made too. This is the answer the file panel has always had for such paths; comparing the whole field would
  // turn them into failures.
  if (attrs && attrs->permissions && (*attrs->permissions & kTypeDirectory)) return {};
  return std::unexpected("Could not create directory: " + path);
}

Json sftp_mkdir(SftpState& state, const PathArgs& args) {
  auto session = get_sftp_session(state, args.sessionId);
  if (!session) return outcome_json(std::unexpected(session.error()));
  if (!*session) return outcome_json(local_files::make_dirs(args.remotePath));
  return outcome_json(mkdir_remote(**session, args.remotePath));
}

Json sftp_create_file(SftpState& state, const PathArgs& args) {
  auto session = get_sftp_session(state, args.sessionId);
  if (!session) return outcome_json(std::unexpected(session.error()));
  if (!*session) return outcome_json(local_files::create_file(args.remotePath));
  auto file = (*session)->open(args.remotePath, kOpenWrite | kOpenCreate);
  if (!file) return outcome_json(remote_failure(file.error()));
  auto closed = file->close();
  return outcome_json(closed ? Outcome{} : remote_failure(closed.error()));
}

Json sftp_move(SftpState& state, const MoveArgs& args) {
  auto session = get_sftp_session(state, args.sessionId);
  if (!session) return outcome_json(std::unexpected(session.error()));
  if (!*session) return outcome_json(local_files::move(args.sourcePath, args.destinationPath));
  auto moved = (*session)->rename(args.sourcePath, args.destinationPath);
  return outcome_json(moved ? Outcome{} : remote_failure(moved.error()));
}

Json sftp_delete(SftpState& state, const DeleteArgs& args) {
  if (is_root_or_empty(args.remotePath))
    return outcome_json(std::unexpected("Refusing to delete \"" + args.remotePath + "\""));
  auto session = get_sftp_session(state, args.sessionId);
  if (!session) return outcome_json(std::unexpected(session.error()));
  if (!*session) return outcome_json(local_files::remove(args.remotePath, args.isDir));
  if (args.isDir) return outcome_json(remove_remote_tree(**session, args.remotePath));
  auto removed = (*session)->remove(args.remotePath);
  return outcome_json(removed ? Outcome{} : remote_failure(removed.error()));
}

}  // namespace tesmoro::commands
