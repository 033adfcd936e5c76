#pragma once
// Creating, renaming and deleting entries of the session's host.

#include <expected>
#include <string>

#include "bridge/argument_reader.h"
#include "commands/sftp/protocol/sftp_client.h"
#include "commands/sftp/sftp_file_contents.h"
#include "commands/sftp/sftp_state.h"

namespace tesmoro::commands {

struct MoveArgs {
  std::string sessionId;
  std::string sourcePath;
  std::string destinationPath;
};
struct DeleteArgs {
  std::string sessionId;
  std::string remotePath;
  bool isDir = false;
};

// Each answers CommandOutcome JSON.
bridge::Json sftp_mkdir(SftpState& state, const PathArgs& args);
bridge::Json sftp_create_file(SftpState& state, const PathArgs& args);
bridge::Json sftp_move(SftpState& state, const MoveArgs& args);
bridge::Json sftp_delete(SftpState& state, const DeleteArgs& args);

// Removes the remote folder and everything under it, depth first, links removed and never followed; stops at
// the first failure with its SFTP error text.
[[nodiscard]] std::expected<void, std::string> remove_remote_tree(SftpClient& client, const std::string& dir);

// A path and a name joined: the path with trailing "/" removed, "/", the name.
std::string child_path(std::string_view dir, std::string_view name);

}  // namespace tesmoro::commands

template <>
struct tesmoro::bridge::RecordDef<tesmoro::commands::MoveArgs> {
  using T = tesmoro::commands::MoveArgs;
  static constexpr std::string_view name = "MoveArgs";
  static constexpr auto fields = std::make_tuple(field("sessionId", &T::sessionId), field("sourcePath", &T::sourcePath),
                                                 field("destinationPath", &T::destinationPath));
};
template <>
struct tesmoro::bridge::RecordDef<tesmoro::commands::DeleteArgs> {
  using T = tesmoro::commands::DeleteArgs;
  static constexpr std::string_view name = "DeleteArgs";
  static constexpr auto fields = std::make_tuple(field("sessionId", &T::sessionId), field("remotePath", &T::remotePath),
                                                 field("isDir", &T::isDir));
};
