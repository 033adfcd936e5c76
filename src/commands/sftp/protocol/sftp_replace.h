#pragma once
// Replacing a remote file whole: the new content goes to a temporary name beside it, which is renamed over the
// target only once every byte is stored, so a cut upload leaves the old file as it was. The rename is
// posix-rename@openssh.com where the server offers it (one atomic step), else a REMOVE of the target and a
// RENAME. The old file's permission bits go to the temporary first.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/sftp/protocol/sftp_client.h"

namespace tesmoro::commands {

struct UploadTarget {
  std::string remote;                 // the final name
  std::string temp;                   // written first, then renamed over `remote`; empty: written in place
  std::optional<std::uint32_t> mode;  // the old file's permission bits, given to the temporary
  bool replaces = false;              // `remote` exists now
};

// ".<name>.tesmoro-upload-<16 hex digits>" in the folder of `remote`.
[[nodiscard]] std::string upload_temp_name(std::string_view remote);
// Whether `entry` (a name in a folder) is a temporary of upload_temp_name for the file `name` of that folder.
[[nodiscard]] bool is_upload_temp_of(std::string_view entry, std::string_view name);

// What an upload to `remote` does, given what the folder holds under that name (nullopt: nothing): a link is
// written through in place, as before (a rename would replace the link itself); anything else goes through a
// temporary.
[[nodiscard]] UploadTarget plan_upload(std::string remote, const std::optional<sftp_wire::Attrs>& existing);

// Sends the requests that put a written temporary in place (mode, then the rename) without waiting; the
// rename's id comes last, and only its answer decides (the mode is best effort; a failed REMOVE shows in the
// RENAME's answer).
[[nodiscard]] std::expected<std::vector<SftpClient::RequestId>, SftpError> send_place(SftpClient& client,
                                                                                     const UploadTarget& target);
// send_place and the answers: the rename's failure, preferring the REMOVE's text when that failed too.
[[nodiscard]] std::expected<void, SftpError> place(SftpClient& client, const UploadTarget& target);
// The answers to send_place's requests, in that order.
[[nodiscard]] std::expected<void, SftpError> place_answers(SftpClient& client,
                                                           const std::vector<SftpClient::RequestId>& ids,
                                                           const UploadTarget& target);

}  // namespace tesmoro::commands
