/*
 * Plans an upload and puts the finished temporary in place. plan_upload decides between temporary
 * and in-place writing; once the content is stored, send_place queues the requests and
 * place_answers collects their results, with place doing both in turn. The two halves share no
 * state but the id list and the target, so both must see the same target and client to agree on
 * which id belongs to which request.
 */
#include "commands/sftp/protocol/sftp_replace.h"

#include <cstdio>
#include <random>

namespace tesmoro::commands {

using namespace sftp_wire;

namespace {
constexpr std::string_view kTempMarker = ".tesmoro-upload-";
constexpr std::size_t kTempRandomDigits = 16;
const std::string kPosixRename = "posix-rename@openssh.com";
constexpr std::uint32_t kPermissionBits = 07777;
}  // namespace

std::string upload_temp_name(std::string_view remote) {
  const auto slash = remote.rfind('/');
  const std::string_view folder = slash == std::string_view::npos ? std::string_view() : remote.substr(0, slash + 1);
  const std::string_view name = slash == std::string_view::npos ? remote : remote.substr(slash + 1);
  std::random_device random;
  char digits[kTempRandomDigits + 1];
  // Two 32-bit values at eight padded digits each fill the 16 digits exactly, plus the terminator.
  std::snprintf(digits, sizeof digits, "%08x%08x", random(), random());
  return std::string(folder) + "." + std::string(name) + std::string(kTempMarker) + digits;
}

bool is_upload_temp_of(std::string_view entry, std::string_view name) {
  // For "a.txt" the prefix is 1 + 5 + 16 = 22, so only an entry of 38 characters can match.
  // Checking the length first also keeps the later index and substr calls in range.
  const std::size_t prefix = 1 + name.size() + kTempMarker.size();
  if (entry.size() != prefix + kTempRandomDigits || entry[0] != '.') return false;
  if (entry.substr(1, name.size()) != name || entry.substr(1 + name.size(), kTempMarker.size()) != kTempMarker)
    return false;
  return entry.substr(prefix).find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

UploadTarget plan_upload(std::string remote, const std::optional<Attrs>& existing) {
  UploadTarget target;
  const std::optional<std::uint32_t> type =
      existing && existing->permissions ? std::optional(*existing->permissions & kTypeMask) : std::nullopt;
  // Without known permissions the type is empty and matches neither case, so the upload uses a
  // temporary and carries no mode over.
  if (type == kTypeLink) {
    target.remote = std::move(remote);
    return target;
  }
  // Must come before the move below, which empties `remote`.
  target.temp = upload_temp_name(remote);
  target.remote = std::move(remote);
  target.replaces = existing.has_value();
  // Drops the type bits: 0100644 gives 0644.
  if (type == kTypeRegular) target.mode = *existing->permissions & kPermissionBits;
  return target;
}

std::expected<std::vector<SftpClient::RequestId>, SftpError> send_place(SftpClient& client,
                                                                       const UploadTarget& target) {
  std::vector<SftpClient::RequestId> ids;
  auto add = [&](std::uint8_t type, const Writer& w) -> std::expected<void, SftpError> {
    auto id = client.send(type, w.out);
    if (!id) {
      // A partial sequence returns no ids, so the answers to what already went out are given up
      // here.
      for (auto sent : ids) client.abandon(sent);
      return std::unexpected(id.error());
    }
    ids.push_back(*id);
    return {};
  };
  if (target.mode) {
    Writer w;
    w.str(target.temp);
    w.u32(kAttrPermissions);
    w.u32(*target.mode);
    if (auto sent = add(kSetstat, w); !sent) return std::unexpected(sent.error());
  }
  Writer rename;
  if (client.has_extension(kPosixRename)) {
    rename.str(kPosixRename);
    rename.str(target.temp);
    rename.str(target.remote);
    if (auto sent = add(kExtended, rename); !sent) return std::unexpected(sent.error());
    return ids;
  }
  // A plain version 3 RENAME does not replace an existing target, so the REMOVE has to go out
  // ahead of it.
  if (target.replaces) {
    Writer remove;
    remove.str(target.remote);
    if (auto sent = add(kRemove, remove); !sent) return std::unexpected(sent.error());
  }
  rename.str(target.temp);
  rename.str(target.remote);
  if (auto sent = add(kRename, rename); !sent) return std::unexpected(sent.error());
  return ids;
}

std::expected<void, SftpError> place_answers(SftpClient& client, const std::vector<SftpClient::RequestId>& ids,
                                             const UploadTarget& target) {
  std::optional<SftpError> remove_failure;
  std::optional<SftpError> rename_failure;
  // Repeats send_place's condition for sending a REMOVE. With mode, REMOVE and RENAME the ids are
  // three, so index 1 is the REMOVE and index 2 the rename.
  const bool removes = !client.has_extension(kPosixRename) && target.replaces;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    auto answer = client.wait(ids[i], SftpClient::request_deadline());
    std::expected<void, SftpError> status =
        answer ? SftpClient::status_of(*answer) : std::expected<void, SftpError>(std::unexpected(answer.error()));
    const bool is_rename = i + 1 == ids.size();
    const bool is_remove = removes && i + 2 == ids.size();
    // The loop goes on after a failure so that every id is waited for.
    if (status) continue;
    if (is_rename) rename_failure = status.error();
    else if (is_remove) remove_failure = status.error();
  }
  // A REMOVE that failed is ignored if the rename worked.
  if (!rename_failure) return {};
  return std::unexpected(remove_failure ? *remove_failure : *rename_failure);
}

std::expected<void, SftpError> place(SftpClient& client, const UploadTarget& target) {
  auto ids = send_place(client, target);
  if (!ids) return std::unexpected(ids.error());
  return place_answers(client, *ids, target);
}

}  // namespace tesmoro::commands
