#pragma once
// Downloads of one remote file and uploads of a local file or folder tree, reporting "sftp:progress".

#include <cstdint>
#include <optional>
#include <string>

#include "app/app.h"
#include "bridge/argument_reader.h"
#include "commands/sftp/sftp_state.h"

namespace tesmoro::commands {

struct DownloadArgs {
  std::string sessionId;
  std::string remotePath;
  std::string localPath;
  std::optional<std::string> transferId;  // events only when given
};
struct UploadArgs {
  std::string sessionId;
  std::string localPath;
  std::string remotePath;
  std::optional<std::string> transferId;
};

// CommandOutcome JSON. Progress events go out through the app's host.
bridge::Json sftp_download(App& app, SftpState& state, const DownloadArgs& args);
bridge::Json sftp_upload(App& app, SftpState& state, const UploadArgs& args);

// Bytes of a file, or of the files of a folder tree; links and what cannot be read count 0.
std::uint64_t local_path_size(const std::string& path);

}  // namespace tesmoro::commands

template <>
struct tesmoro::bridge::RecordDef<tesmoro::commands::DownloadArgs> {
  using T = tesmoro::commands::DownloadArgs;
  static constexpr std::string_view name = "DownloadArgs";
  static constexpr auto fields = std::make_tuple(field("sessionId", &T::sessionId), field("remotePath", &T::remotePath),
                                                 field("localPath", &T::localPath), field("transferId", &T::transferId));
};
template <>
struct tesmoro::bridge::RecordDef<tesmoro::commands::UploadArgs> {
  using T = tesmoro::commands::UploadArgs;
  static constexpr std::string_view name = "UploadArgs";
  static constexpr auto fields = std::make_tuple(field("sessionId", &T::sessionId), field("localPath", &T::localPath),
                                                 field("remotePath", &T::remotePath), field("transferId", &T::transferId));
};
