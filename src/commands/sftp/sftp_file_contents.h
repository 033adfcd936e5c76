#pragma once
// Whole-file reads and writes as text or base64, within the file content limit.

#include <cstdint>
#include <string>
#include <string_view>

#include "bridge/argument_reader.h"
#include "commands/sftp/sftp_state.h"

namespace tesmoro::commands {

// 25 MiB: a content of exactly this many bytes passes, one more is refused.
inline constexpr std::uint64_t kFileContentLimit = 26'214'400;

struct PathArgs {
  std::string sessionId;
  std::string remotePath;
};
struct WriteArgs {
  std::string sessionId;
  std::string remotePath;
  std::string content;
};
struct WriteB64Args {
  std::string sessionId;
  std::string remotePath;
  std::string base64;
};

// {"content"} or {"error"}.
bridge::Json sftp_read_file(SftpState& state, const PathArgs& args);
// {"base64", "size"} or {"error"}.
bridge::Json sftp_read_file_base64(SftpState& state, const PathArgs& args);
// CommandOutcome JSON.
bridge::Json sftp_write_file(SftpState& state, const WriteArgs& args);
bridge::Json sftp_write_file_base64(SftpState& state, const WriteB64Args& args);

// An error text cut after its first ": " when everything before it is ASCII letters ("Failure: x" -> "x").
std::string short_error_text(std::string_view text);

}  // namespace tesmoro::commands

template <>
struct tesmoro::bridge::RecordDef<tesmoro::commands::PathArgs> {
  using T = tesmoro::commands::PathArgs;
  static constexpr std::string_view name = "PathArgs";
  static constexpr auto fields = std::make_tuple(field("sessionId", &T::sessionId), field("remotePath", &T::remotePath));
};
template <>
struct tesmoro::bridge::RecordDef<tesmoro::commands::WriteArgs> {
  using T = tesmoro::commands::WriteArgs;
  static constexpr std::string_view name = "WriteArgs";
  static constexpr auto fields = std::make_tuple(field("sessionId", &T::sessionId), field("remotePath", &T::remotePath),
                                                 field("content", &T::content));
};
template <>
struct tesmoro::bridge::RecordDef<tesmoro::commands::WriteB64Args> {
  using T = tesmoro::commands::WriteB64Args;
  static constexpr std::string_view name = "WriteB64Args";
  static constexpr auto fields = std::make_tuple(field("sessionId", &T::sessionId), field("remotePath", &T::remotePath),
                                                 field("base64", &T::base64));
};
